#pragma once
// What a registry call sent, for the tests of the searches and the password
// change: the request element the registry received, the expected request
// written by hand (tests/fixtures/searches), and the text or presence of an
// element of a document, found by local name. The test target defines
// SEARCHES_FIXTURES.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "registry_sim.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {

namespace search_request_detail {

inline std::string_view LocalName(const char* name) {
    std::string_view n(name);
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The first element named `name` (local name) below `root`, depth first.
inline pugi::xml_node FindElement(pugi::xml_node root, std::string_view name) {
    return root.find_node([&](pugi::xml_node n) {
        return n.type() == pugi::node_element && LocalName(n.name()) == name;
    });
}

}  // namespace search_request_detail

// tests/fixtures/searches/OPERATION/NAME.xml; fails the test when the file is
// missing or empty.
inline std::string ExpectedRequest(std::string_view operation, std::string_view name) {
    const std::filesystem::path file =
        std::filesystem::path(SEARCHES_FIXTURES) / operation / (std::string(name) + ".xml");
    EXPECT_TRUE(std::filesystem::exists(file)) << "missing fixture " << file;
    const std::string text = ReadFile(file);
    EXPECT_FALSE(text.empty()) << "empty fixture " << file;
    return text;
}

// The request element (first element of the SOAP body) of an envelope as the
// registry received it, as text with the namespace declarations it needs;
// empty when the envelope is not XML or its body holds no element.
inline std::string RequestElement(const sim::SeenRequest& seen) {
    pugi::xml_document envelope;
    if (!envelope.load_buffer(seen.body.data(), seen.body.size())) return {};
    // The Body is a child of the Envelope itself, never an element further down.
    pugi::xml_node body;
    for (pugi::xml_node child : envelope.document_element().children()) {
        if (child.type() == pugi::node_element && search_request_detail::LocalName(child.name()) == "Body") {
            body = child;
            break;
        }
    }
    const pugi::xml_node request = body.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
    if (!request) return {};
    // Carry the declarations of the envelope down, so the element stands alone
    // and its prefixes still resolve.
    pugi::xml_document alone;
    pugi::xml_node copy = alone.append_copy(request);
    for (pugi::xml_node n = request.parent(); n && n.type() == pugi::node_element; n = n.parent()) {
        for (pugi::xml_attribute a : n.attributes()) {
            const std::string_view name = a.name();
            if ((name == "xmlns" || name.starts_with("xmlns:")) && !copy.attribute(a.name()))
                copy.append_attribute(a.name()).set_value(a.value());
        }
    }
    std::ostringstream out;
    alone.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// The text of the first element named `name` (local name) in `xml`; empty
// when there is no such element, "<not XML>" when `xml` does not parse (so
// that an expected empty text cannot pass on a broken document).
inline std::string ElementText(std::string_view xml, std::string_view name) {
    pugi::xml_document document;
    if (!document.load_buffer(xml.data(), xml.size())) return "<not XML>";
    const pugi::xml_node n = search_request_detail::FindElement(document, name);
    return n ? n.text().get() : std::string();
}

// Whether `xml` parses and holds an element named `name` (local name).
inline bool HasElement(std::string_view xml, std::string_view name) {
    pugi::xml_document document;
    if (!document.load_buffer(xml.data(), xml.size())) return false;
    return static_cast<bool>(search_request_detail::FindElement(document, name));
}

}  // namespace corvano::test
