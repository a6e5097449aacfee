/*
 * Helpers turn fixture files and messages into text that tests can compare. FixtureText loads a
 * file's bytes and Parse loads text into a pugixml document with default options. Compact and
 * RequestText each reduce a document to the text that ElementText gives for one element.
 * ResultFormOf rebuilds a received element in result form, with prefixes stripped and attributes
 * dropped, so it can be compared with what ResultElementText writes from a read message.
 * ReadResponseText and ContractOf let tests read a bare response element and look up contracts
 * from the shared tables, and load or parse failures throw std::runtime_error, failing the calling
 * test.
 */
#include "tests/contracts/contracts_test_support.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "gateway/contracts/type_registry.h"
#include "gateway/contracts/xml_reader.h"
#include "gateway/contracts/xml_writer.h"

namespace corvano::contracts::testing {

std::string FixtureText(const std::string& name) {
    // Binary mode keeps the bytes as stored, with no line-ending translation, which the byte-exact
    // captured-text comparisons need.
    std::ifstream in(std::string(CONTRACTS_FIXTURE_DIR) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("fixture missing: " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Parse(pugi::xml_document& document, std::string_view text) {
    // The text is loaded with pugixml's default options; on failure pugixml's own description of
    // the error goes into the exception.
    pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
    if (!result) throw std::runtime_error(std::string("XML not well-formed: ") + result.description());
}

std::string Compact(std::string_view xml) {
    pugi::xml_document document;
    Parse(document, xml);
    // Parsing drops whitespace-only text, so an indented document and its one-line form give the
    // same text.
    return ElementText(document.document_element());
}

std::string RequestText(const ServiceContract& contract, const Message& request) {
    pugi::xml_document document;
    // WriteRequest needs a parent node; the body wrapper is discarded and only its first child,
    // the request element, is returned.
    pugi::xml_node body = document.append_child("SOAP-ENV:Body");
    WriteRequest(body, contract, request, RegistryNamespaces{});
    return ElementText(body.first_child());
}

namespace {
std::string LocalName(const char* name) {
    std::string_view n(name);
    size_t colon = n.rfind(':');
    // Keeps everything after the last colon: "ns2:foo" gives "foo", and a name without a colon is
    // kept whole.
    return std::string(colon == std::string_view::npos ? n : n.substr(colon + 1));
}

void CopyPlain(pugi::xml_node from, pugi::xml_node to) {
    for (pugi::xml_node child : from.children()) {
        // Recurses through elements only; attributes, comments and processing instructions are
        // dropped, and CDATA becomes plain text.
        if (child.type() == pugi::node_element) {
            CopyPlain(child, to.append_child(LocalName(child.name()).c_str()));
        } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            to.append_child(pugi::node_pcdata).set_value(child.value());
        }
    }
}
}  // namespace

std::string ResultFormOf(pugi::xml_node received, std::string_view rootName) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child(std::string(rootName).c_str());
    // The root carries its own name as default namespace, the same form ResultElementText is
    // compared against.
    root.append_attribute("xmlns").set_value(std::string(rootName).c_str());
    CopyPlain(received, root);
    return ElementText(root);
}

Message ReadResponseText(const ServiceContract& contract, std::string_view elementXml) {
    pugi::xml_document document;
    Parse(document, elementXml);
    // The parsed element is the document element itself, with no envelope around it.
    return ReadResponse(document, contract);
}

const ServiceContract& ContractOf(std::string_view portType) {
    return ContractTables().Contract(portType);
}

}  // namespace corvano::contracts::testing
