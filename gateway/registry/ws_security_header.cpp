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
constexpr std::string_view kUsernameTokenId = "OGPLJQX-6761920970487695363302";

}  // namespace

std::string WsSecurityHeader(std::string_view utente, std::string_view password) {
    std::string head;
    head += "<?xml version=\"1.0\"?>";
    head += "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"";
    head += kSoapEnvelopeNs;
    head += "\" xmlns:xsd=\"";
    head += kXsdNs;
    head += "\" xmlns:xsi=\"";
    head += kXsiNs;
    head += "\">";
    head += "<SOAP-ENV:Header>";
    head += "<wsse:Security xmlns:wsse=\"";
    head += kWsseNs;
    head += "\" mustUnderstand=\"1\">";
    head += "<wsse:UsernameToken xmlns:wsu=\"";
    head += kWsuNs;
    head += "\" wsu:Id=\"";
    head += kUsernameTokenId;
    head += "\">";
    head += "<wsse:Username>" + EscapeXml(utente) + "</wsse:Username>";
    head += "<wsse:Password Type=\"";
    head += kPasswordTextType;
    head += "\">" + EscapeXml(password) + "</wsse:Password>";
    head += "</wsse:UsernameToken></wsse:Security></SOAP-ENV:Header>";
    return head;
}

std::string ReplaceWsSecurityHeader(std::string_view envelope, std::string_view utente,
                                       std::string_view password) {
    const size_t body = envelope.find(kSoapBodyStart);
    if (body == std::string_view::npos)
        throw std::runtime_error("Busta SOAP senza \"<SOAP-ENV:Body>\"");
    return WsSecurityHeader(utente, password) + std::string(envelope.substr(body));
}

}  // namespace corvano
