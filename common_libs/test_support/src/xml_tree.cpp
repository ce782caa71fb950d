/*
 * Parses an XML document into a tree of XmlElement and turns such a tree into an indented text
 * outline that tests can compare. Expat drives the parse: its callbacks fill a TreeBuilder, whose
 * stack of open elements tells each callback where a new child or a piece of text belongs. The
 * outline is built by recursion over the finished tree and checks the text as it goes with
 * non-fatal GoogleTest expectations, so a mismatch is recorded and the outline still completes.
 */
#include <test_support/xml_tree.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <expat.h>
#include <memory>
#include <regex>
#include <stdexcept>

namespace test_support {
namespace {

// The elements open while the parser reads, outermost first; the root stays
// in `root`. A closed element is never touched again, so adding its siblings
// may move it.
struct TreeBuilder {
    XmlElement root;
    std::vector<XmlElement*> open;
};

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* builder = static_cast<TreeBuilder*>(data);
    XmlElement* element = nullptr;
    if (builder->open.empty()) {
        element = &builder->root;
    } else {
        element = &builder->open.back()->children.emplace_back();
    }
    element->name = name;
    // Expat passes names and values alternately in one array that ends with a null pointer, hence
    // the step of two.
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
        element->attributes.emplace_back(a[0], a[1]);
    }
    builder->open.push_back(element);
}

void onEnd(void* data, const XML_Char* /*name*/) { static_cast<TreeBuilder*>(data)->open.pop_back(); }

// Expat may deliver one run of text in several pieces, and the pieces are not NUL-terminated, so
// each is appended by its length. Text on both sides of a child is joined: <a>x<b/>y</a> leaves
// "xy" in a.
void onText(void* data, const XML_Char* text, int length) {
    auto* builder = static_cast<TreeBuilder*>(data);
    if (!builder->open.empty()) {
        builder->open.back()->text.append(text, static_cast<std::size_t>(length));
    }
}

}  // namespace

const std::string& XmlElement::attribute(std::string_view attributeName) const {
    for (const auto& [key, value] : attributes) {
        if (key == attributeName) {
            return value;
        }
    }
    throw std::out_of_range("<" + name + "> has no attribute " + std::string(attributeName));
}

XmlElement parseXml(std::string_view document) {
    const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr), XML_ParserFree);
    if (!parser) {
        throw std::runtime_error("cannot create an XML parser");
    }
    TreeBuilder builder;
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    if (XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) != XML_STATUS_OK) {
        throw std::runtime_error(
            "not well-formed XML: " + std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
            std::to_string(XML_GetCurrentColumnNumber(parser.get())));
    }
    // A member is not moved implicitly on return; without std::move the whole tree would be
    // copied.
    return std::move(builder.root);
}

namespace {

std::string shownValue(const std::string& value) {
    std::string out;
    for (const char c : value) {
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            std::array<char, 8> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02x", static_cast<unsigned char>(c));
            out += hex.data();
        } else {
            out += c;
        }
    }
    return out;
}

void appendOutline(std::string& out, const XmlElement& element, const std::string& indent) {
    static const std::regex kSeconds("[0-9]+\\.[0-9]{3}");
    out += indent + element.name;
    for (const auto& [name, value] : element.attributes) {
        // A time is checked for its form and left out, so the outline does not depend on
        // durations: "0.012" passes, "1.5" does not.
        if (name == "time") {
            EXPECT_TRUE(std::regex_match(value, kSeconds)) << "<" << element.name << "> time=\"" << value << "\"";
        } else {
            out += " " + name + "=\"" + shownValue(value) + "\"";
        }
    }
    out += "\n";
    if (!element.children.empty()) {
        EXPECT_EQ(element.text.find_first_not_of(" \n"), std::string::npos)
            << "text beside the children of <" << element.name << ">: " << element.text;
        for (const XmlElement& child : element.children) {
            appendOutline(out, child, indent + "  ");
        }
        return;
    }
    if (!element.text.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t end = element.text.find('\n', start);
            // On the last line `end` is npos, and substr cuts the oversized count at the end of
            // the text. Text ending in a newline yields a final blank line: "a\n" gives "a" and an
            // empty one.
            out += indent + "  " + element.text.substr(start, end - start) + "\n";
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
}

}  // namespace

// <a n="1"><b>hi</b></a> becomes three lines: a n="1", then b indented by two spaces, then hi by
// four.
std::string junitOutline(const XmlElement& root) {
    std::string out;
    appendOutline(out, root, "");
    return out;
}

}  // namespace test_support
