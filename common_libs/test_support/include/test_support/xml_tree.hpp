// An XML document read by a real parser (expat) into a tree, and a JUnit
// report's outline, for tests of the XML that programs write.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

struct XmlElement {
    std::string name;
    // In document order, values as the parser gives them (references
    // resolved, UTF-8).
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;
    // The character data directly inside the element, all pieces joined.
    std::string text;

    // The attribute's value; throws std::out_of_range when it has none.
    [[nodiscard]] const std::string& attribute(std::string_view attributeName) const;
};

// The root element of a whole document. Throws std::runtime_error naming the
// parser's complaint and its line and column when the document is not
// well-formed XML.
[[nodiscard]] XmlElement parseXml(std::string_view document);

// A JUnit report as text to compare: one element per line, indented two
// blanks per level, with its attributes in document order (control
// characters in values shown as \t, \n, \r or \xNN). The "time" attributes
// are left out after checking that they are seconds with three decimals (a
// test failure otherwise). The text of an element without children follows
// it, one level deeper, line by line; beside children it must be blank.
[[nodiscard]] std::string junitOutline(const XmlElement& root);

}  // namespace test_support
