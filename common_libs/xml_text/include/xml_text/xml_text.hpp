#pragma once

// Any text, as bytes that are well-formed in an XML 1.0 (or HTML) document,
// which a parser reads back as the text itself wherever it can carry it.
//
// - Markup: '&', '<' and '>' always become references; '"' becomes &quot; in
//   attribute values. '\'' stays: values are written in double quotes.
// - Whitespace: '\r' is always &#13; (a parser would turn CR LF into LF);
//   '\t' and '\n' become &#9; and &#10; in attribute values, which a parser
//   would otherwise normalise to blanks.
// - What XML cannot carry becomes U+FFFD: the other C0 control characters,
//   U+FFFE and U+FFFF, and invalid UTF-8. An invalid sequence is replaced by
//   its maximal part (the lead byte with the continuation bytes that fit it
//   so far), one U+FFFD each, as Unicode recommends; so a sequence cut short
//   is one U+FFFD, and a stray byte is one U+FFFD.

#include <string>
#include <string_view>

namespace xml_text {

// Where the text goes.
enum class Place {
    CharacterData,
    Attribute,
};

// U+007F (DELETE) is a character in XML 1.0 and may stay; in HTML it is a
// control character (a parse error), so what is also read as HTML replaces it.
enum class Delete {
    Keep,
    Replace,
};

std::string escaped(std::string_view text, Place place, Delete del = Delete::Keep);

}  // namespace xml_text
