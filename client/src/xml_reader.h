#pragma once
// A small, strict reader of the XML the gateway writes in its GET replies:
// elements, attributes, character data, CDATA sections, comments and
// processing instructions; the five predefined entities and character
// references. A DOCTYPE, an undefined entity, mismatched tags or nesting
// deeper than kMaxDepth are errors. Input and output are UTF-8.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvano::client {

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<XmlElement>> children;
    std::string text;          // the element's own character data, concatenated
    std::size_t begin = 0;     // where the element's markup begins and ends in the source
    std::size_t end = 0;

    const XmlElement* Child(std::string_view childName) const;
    // "" when absent.
    const std::string& Attribute(std::string_view attributeName) const;
    const std::string& ChildText(std::string_view childName) const;
};

constexpr std::size_t kMaxXmlDepth = 256;

// The root element; throws std::runtime_error saying what is wrong.
std::unique_ptr<XmlElement> ReadXml(std::string_view utf8);

}  // namespace corvano::client
