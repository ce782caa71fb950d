// The XML escaper: a table of cases (markup, whitespace, control characters,
// U+007F either way, valid and invalid UTF-8), each read back by a real XML
// parser, and every two-byte input giving a document that parser accepts.
#include <test_support/xml_tree.hpp>
#include <xml_text/xml_text.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using xml_text::Delete;
using xml_text::Place;

const std::string kFFFD = "\xEF\xBF\xBD";

// The input within a document: as an attribute value and as character data.
std::string document(std::string_view input, Delete del) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"" + xml_text::escaped(input, Place::Attribute, del) +
           "\">" + xml_text::escaped(input, Place::CharacterData, del) + "</r>";
}

struct EscapeCase {
    const char* label;
    std::string input;
    Delete del;
    std::string text;       // as character data
    std::string attribute;  // as a double-quoted attribute value
    std::string decoded;    // what a parser gives back for both
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.label; }

class XmlEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(XmlEscaping, GivesTheExpectedMarkupThatAParserReadsBack) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(xml_text::escaped(c.input, Place::CharacterData, c.del), c.text);
    EXPECT_EQ(xml_text::escaped(c.input, Place::Attribute, c.del), c.attribute);

    const test_support::XmlElement root = test_support::parseXml(document(c.input, c.del));
    EXPECT_EQ(root.attribute("a"), c.decoded);
    EXPECT_EQ(root.text, c.decoded);
}

// Rows laid out as input, U+007F, text, attribute, decoded.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, XmlEscaping,
    testing::Values(
        EscapeCase{"Empty", "", Delete::Keep, "", "", ""},
        EscapeCase{"Markup", "a<b&c>\"d'", Delete::Keep, "a&lt;b&amp;c&gt;\"d'", "a&lt;b&amp;c&gt;&quot;d'", "a<b&c>\"d'"},
        EscapeCase{"ReferenceStaysText", "&lt;&#1;", Delete::Replace, "&amp;lt;&amp;#1;", "&amp;lt;&amp;#1;", "&lt;&#1;"},
        EscapeCase{"Whitespace", "a\tb\nc\r\nd", Delete::Keep, "a\tb\nc&#13;\nd", "a&#9;b&#10;c&#13;&#10;d",
                   "a\tb\nc\r\nd"},
        EscapeCase{"ControlCharacters", std::string("\0\x01\x1f|", 4), Delete::Keep,
                   kFFFD + kFFFD + kFFFD + "|", kFFFD + kFFFD + kFFFD + "|", kFFFD + kFFFD + kFFFD + "|"},
        EscapeCase{"DeleteKept", "a\x7f", Delete::Keep, "a\x7f", "a\x7f", "a\x7f"},
        EscapeCase{"DeleteReplaced", "a\x7f", Delete::Replace, "a" + kFFFD, "a" + kFFFD, "a" + kFFFD},
        EscapeCase{"ValidMultibyte", "\xC2\x80 \xE0\xA0\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", Delete::Replace,
                   "\xC2\x80 \xE0\xA0\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
                   "\xC2\x80 \xE0\xA0\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
                   "\xC2\x80 \xE0\xA0\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"},
        EscapeCase{"NotCharactersInXml", "\xEF\xBF\xBE\xEF\xBF\xBF", Delete::Keep, kFFFD + kFFFD, kFFFD + kFFFD,
                   kFFFD + kFFFD},
        EscapeCase{"LoneContinuation", "a\x80z", Delete::Keep, "a" + kFFFD + "z", "a" + kFFFD + "z", "a" + kFFFD + "z"},
        EscapeCase{"LeadBytesThatNeverStartASequence", "\xC0\xC1\xF5\xFF", Delete::Keep,
                   kFFFD + kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD + kFFFD},
        // F5 followed by continuation bytes would decode to a code point above
        // U+10FFFF: each byte is replaced, none copied.
        EscapeCase{"BeyondUnicodeLead", "\xF5\x80\x80", Delete::Replace, kFFFD + kFFFD + kFFFD,
                   kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD},
        EscapeCase{"Overlong", "\xE0\x9F\xBF", Delete::Keep, kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD,
                   kFFFD + kFFFD + kFFFD},
        EscapeCase{"Surrogate", "\xED\xB0\x80", Delete::Keep, kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD,
                   kFFFD + kFFFD + kFFFD},
        EscapeCase{"AboveLastCodePoint", "\xF4\x90\x80\x80", Delete::Keep, kFFFD + kFFFD + kFFFD + kFFFD,
                   kFFFD + kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD + kFFFD},
        // A sequence cut short is one replacement for all its bytes.
        EscapeCase{"TruncatedAtTheEnd", "x\xF0\x9F\x98", Delete::Keep, "x" + kFFFD, "x" + kFFFD, "x" + kFFFD},
        EscapeCase{"TruncatedBeforeMarkup", "\xE4\xB8\"", Delete::Replace, kFFFD + "\"", kFFFD + "&quot;", kFFFD + "\""}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.label); });
// clang-format on

// Every pair of bytes, in both places and either way for U+007F, makes a
// well-formed document (the parser also rejects invalid UTF-8), and U+007F
// stays out of it when asked.
TEST(XmlText, AnyTwoBytesMakeAWellFormedDocument) {
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const std::string input = {static_cast<char>(first), static_cast<char>(second)};
            for (const Delete del : {Delete::Keep, Delete::Replace}) {
                const std::string xml = document(input, del);
                ASSERT_NO_THROW((void)test_support::parseXml(xml)) << "bytes " << first << ", " << second;
                if (del == Delete::Replace) {
                    ASSERT_EQ(xml.find('\x7f'), std::string::npos) << "bytes " << first << ", " << second;
                }
            }
        }
    }
}

}  // namespace
