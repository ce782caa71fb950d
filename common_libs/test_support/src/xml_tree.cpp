#include <test_support/xml_tree.hpp>

#include <expat.h>
#include <memory>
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
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
        element->attributes.emplace_back(a[0], a[1]);
    }
    builder->open.push_back(element);
}

void onEnd(void* data, const XML_Char* /*name*/) { static_cast<TreeBuilder*>(data)->open.pop_back(); }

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
    return std::move(builder.root);
}

}  // namespace test_support
