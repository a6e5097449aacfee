/*
 * Builds the SOAP envelope text of a request: an Envelope that declares the SOAP-ENV prefix,
 * holding a Body into which the contract writer puts the request element.
 */
#include "gateway/registry/soap_envelope.h"

#include <sstream>

#include <pugixml.hpp>

#include "gateway/contracts/xml_writer.h"

namespace corvano {

std::string WriteSoapEnvelope(const contracts::ServiceContract& contratto,
                            const contracts::Message& richiesta) {
    pugi::xml_document doc;
    pugi::xml_node envelope = doc.append_child("SOAP-ENV:Envelope");
    envelope.append_attribute("xmlns:SOAP-ENV").set_value("http://schemas.xmlsoap.org/soap/envelope/");
    pugi::xml_node body = envelope.append_child("SOAP-ENV:Body");
    contracts::WriteRequest(body, contratto, richiesta);
    std::ostringstream out;
    // An empty indent together with format_raw puts no whitespace between elements.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

}  // namespace corvano
