#pragma once
// The fixed head of every outgoing envelope: the XML declaration, the
// envelope start tag and the WS-Security UsernameToken with the registry
// credentials. It replaces whatever the serializer wrote before the body.
#include <string>
#include <string_view>

namespace corvano {

// Where the head ends: the serializer writes the body start tag exactly so.
inline constexpr std::string_view kSoapBodyStart = "<SOAP-ENV:Body>";

// The head, up to and including "</SOAP-ENV:Header>". User and password are
// XML-escaped, so any password gives a well-formed envelope.
std::string WsSecurityHeader(std::string_view utente, std::string_view password);

// The envelope with its head replaced: the head above followed by the text
// from the first "<SOAP-ENV:Body>" to the end. Throws std::runtime_error when
// the envelope has no such tag.
std::string ReplaceWsSecurityHeader(std::string_view envelope, std::string_view utente,
                                       std::string_view password);

}  // namespace corvano
