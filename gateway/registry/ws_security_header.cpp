/*
 * Builds the head of an outgoing SOAP envelope and splices it onto an existing envelope. The head
 * runs from the XML declaration to the end of a Header that holds a WS-Security UsernameToken with
 * a clear-text password. WsSecurityHeader escapes both credentials and joins fixed pieces in
 * writing order. ReplaceWsSecurityHeader keeps only the text from the first body start tag onward
 * and puts a fresh head in front of it, so the declaration, envelope tag and header the serializer
 * wrote are discarded.
 */
#include "gateway/registry/ws_security_header.h"

#include <stdexcept>

#include "common/xml_escaping.h"

namespace corvano {

namespace {

constexpr std::string_view kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kXsdNs = "http://www.w3.org/2001/XMLSchema";
constexpr std::string_view kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
constexpr std::string_view kWsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr std::string_view kWsuNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr std::string_view kPasswordTextType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText";
// The same wsu:Id is written into every head, whatever the credentials.
constexpr std::string_view kUsernameTokenId = "OGPLJQX-6761920970487695363302";

}  // namespace

std::string WsSecurityHeader(std::string_view utente, std::string_view password) {
    const std::string utenteXml = EscapeXml(utente);
    const std::string passwordXml = EscapeXml(password);
    // The head's pieces, in the order they are written.
    const std::string_view parti[] = {
        "<?xml version=\"1.0\"?>",
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"", kSoapEnvelopeNs,
            "\" xmlns:xsd=\"", kXsdNs, "\" xmlns:xsi=\"", kXsiNs, "\">",
        "<SOAP-ENV:Header>",
        "<wsse:Security xmlns:wsse=\"", kWsseNs, "\" mustUnderstand=\"1\">",
        "<wsse:UsernameToken xmlns:wsu=\"", kWsuNs, "\" wsu:Id=\"", kUsernameTokenId, "\">",
        "<wsse:Username>", utenteXml, "</wsse:Username>",
        "<wsse:Password Type=\"", kPasswordTextType, "\">", passwordXml, "</wsse:Password>",
        "</wsse:UsernameToken></wsse:Security></SOAP-ENV:Header>",
    };
    std::string head;
    for (const std::string_view parte : parti) head += parte;
    return head;
}

std::string ReplaceWsSecurityHeader(std::string_view envelope, std::string_view utente,
                                       std::string_view password) {
    // Only the first occurrence counts: for "<a/><SOAP-ENV:Body><x/>" the result is the head
    // followed by "<SOAP-ENV:Body><x/>".
    const size_t body = envelope.find(kSoapBodyStart);
    if (body == std::string_view::npos)
        throw std::runtime_error("Busta SOAP senza \"<SOAP-ENV:Body>\"");
    // The head leaves the Envelope element open, so the kept tail must carry its end tag.
    return WsSecurityHeader(utente, password) + std::string(envelope.substr(body));
}

}  // namespace corvano
