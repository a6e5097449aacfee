#pragma once
// Element-by-element comparison of two XML trees, for tests that check a
// document the program wrote against one written by hand.
//
// Compared: each element's local name and namespace URI, the order and number
// of child elements, and the text of leaf elements (blanks at either end
// dropped). Ignored: prefixes, namespace declarations, other attributes,
// whitespace between elements, comments.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace corvano::test {

namespace xml_compare_detail {

inline std::string_view LocalName(pugi::xml_node node) {
    std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

inline std::string_view Prefix(pugi::xml_node node) {
    std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// The namespace URI of an element, from the declarations in scope.
inline std::string NamespaceUri(pugi::xml_node node) {
    const std::string prefix(Prefix(node));
    const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
        if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
    }
    return {};
}

inline std::string Trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

inline std::string LeafText(pugi::xml_node node) {
    std::string text;
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    }
    return Trimmed(text);
}

inline std::string Describe(pugi::xml_node node) {
    return "{" + NamespaceUri(node) + "}" + std::string(LocalName(node));
}

// Empty when equal; otherwise the first difference, with the path to it.
inline std::string FirstDifference(pugi::xml_node expected, pugi::xml_node actual, const std::string& path) {
    const std::string here = path + "/" + std::string(LocalName(expected));
    if (LocalName(expected) != LocalName(actual) || NamespaceUri(expected) != NamespaceUri(actual))
        return path + ": expected element " + Describe(expected) + ", found " + Describe(actual);
    pugi::xml_node e = expected.first_child();
    pugi::xml_node a = actual.first_child();
    const auto nextElement = [](pugi::xml_node n) {
        while (n && n.type() != pugi::node_element) n = n.next_sibling();
        return n;
    };
    e = nextElement(e);
    a = nextElement(a);
    if (!e && !a) {
        const std::string te = LeafText(expected);
        const std::string ta = LeafText(actual);
        if (te != ta) return here + ": expected text \"" + te + "\", found \"" + ta + "\"";
        return {};
    }
    for (; e && a; e = nextElement(e.next_sibling()), a = nextElement(a.next_sibling())) {
        std::string difference = FirstDifference(e, a, here);
        if (!difference.empty()) return difference;
    }
    if (e) return here + ": missing element " + Describe(e);
    if (a) return here + ": unexpected element " + Describe(a);
    return {};
}

}  // namespace xml_compare_detail

// Success when `actual` matches the element tree of `expected`.
inline ::testing::AssertionResult XmlEquivalent(pugi::xml_node expected, pugi::xml_node actual) {
    if (!expected) return ::testing::AssertionFailure() << "no expected element";
    if (!actual) return ::testing::AssertionFailure() << "no element to compare";
    const std::string difference = xml_compare_detail::FirstDifference(expected, actual, "");
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

// The same for two XML texts (their document elements).
inline ::testing::AssertionResult XmlEquivalent(std::string_view expected, std::string_view actual) {
    pugi::xml_document e;
    pugi::xml_document a;
    if (!e.load_buffer(expected.data(), expected.size()))
        return ::testing::AssertionFailure() << "expected text is not XML";
    if (!a.load_buffer(actual.data(), actual.size()))
        return ::testing::AssertionFailure() << "actual text is not XML: " << actual;
    return XmlEquivalent(e.document_element(), a.document_element());
}

}  // namespace corvano::test
