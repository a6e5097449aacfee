/*
 * Tells SOAP faults apart: FindFault looks for a Fault under Envelope/Body by local name, whatever
 * the namespace prefixes, and ThrowIfFault raises it as ESoapFault with the Fault element's raw
 * XML and its faultcode text. IsClientFault and FaultCodeOf read a faultcode string, and
 * EstraiFaultString parses fault XML again to get its faultstring.
 */
#include "gateway/registry/soap_fault.h"

#include <strings.h>

#include "common/value_helpers.h"

namespace corvano {

namespace {

// The split is at the first colon, so "a:b:c" gives "b:c"; a name with no colon comes back whole.
std::string_view LocalName(const char* name) {
    std::string_view n(name);
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Gives the first element child with that local name, or a null node, which callers test as false.
pugi::xml_node ChildByLocalName(pugi::xml_node parent, std::string_view localName) {
    for (pugi::xml_node child : parent.children()) {
        if (child.type() == pugi::node_element && LocalName(child.name()) == localName) return child;
    }
    return {};
}

std::string ElementXml(pugi::xml_node element) {
    struct Writer : pugi::xml_writer {
        std::string text;
        void write(const void* data, size_t size) override {
            text.append(static_cast<const char*>(data), size);
        }
    } writer;
    element.print(writer, "", pugi::format_raw);
    return writer.text;
}

}  // namespace

pugi::xml_node FindFault(const pugi::xml_document& response) {
    const pugi::xml_node envelope = response.document_element();
    // A document whose root is not an Envelope, including an empty document whose root node is
    // null, never counts as a fault.
    if (LocalName(envelope.name()) != "Envelope") return {};
    const pugi::xml_node body = ChildByLocalName(envelope, "Body");
    return body ? ChildByLocalName(body, "Fault") : pugi::xml_node();
}

void ThrowIfFault(const pugi::xml_document& response) {
    const pugi::xml_node fault = FindFault(response);
    if (!fault) return;
    throw ESoapFault(ElementXml(fault), ChildByLocalName(fault, "faultcode").text().get());
}

bool IsClientFault(std::string_view faultcode) {
    const std::string trimmed = Trim(faultcode);
    std::string_view local = trimmed;
    // The split is at the last colon here, so "soap:Client.Auth" becomes "Client.Auth" and passes
    // the prefix test, while "ClientX" does not.
    if (const std::size_t colon = local.rfind(':'); colon != std::string_view::npos) local.remove_prefix(colon + 1);
    if (local == "Client" || local.starts_with("Client.")) return true;
    static constexpr std::string_view kAuthentication[] = {
        "FailedAuthentication",     "InvalidSecurityToken", "InvalidSecurity", "FailedCheck",
        "UnsupportedSecurityToken", "SecurityTokenUnavailable"};
    for (const std::string_view code : kAuthentication)
        if (local == code) return true;
    return false;
}

int32_t FaultCodeOf(std::string_view faultcode) {
    int32_t code = 0;
    // The text is trimmed before it is read. A faultcode that is not a number and a faultcode of
    // "0" both give 0, so callers cannot tell them apart.
    return TryStrToInt(Trim(faultcode), code) ? code : 0;
}

std::string EstraiFaultString(std::string_view faultXml) {
    // The fault text is UTF-8 inside the program; the declaration in front of
    // it only gives the parser a complete document.
    const std::string documento =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + std::string(faultXml);
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(documento.data(), documento.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) throw std::runtime_error(std::string("Fault SOAP non leggibile: ") + parsed.description());
    // Only direct children of the Fault root are searched, so a faultstring nested deeper is not
    // found.
    for (pugi::xml_node child : doc.document_element().children()) {
        if (child.type() == pugi::node_element && strcasecmp(child.name(), "faultstring") == 0)
            return child.text().get();
    }
    return {};
}

}  // namespace corvano
