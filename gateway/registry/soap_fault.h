#pragma once
// How a failed registry call is told apart: a SOAP fault answered by the
// service, a failure of the HTTP exchange, or anything else.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace corvano {

// The service answered with a `Fault`. what() is the XML text of the whole
// Fault element (the text the failure log line shows).
class ESoapFault : public std::runtime_error {
public:
    ESoapFault(std::string faultXml, std::string faultcode)
        : std::runtime_error(faultXml), faultXml_(std::move(faultXml)), faultcode_(std::move(faultcode)) {}
    const std::string& FaultXml() const { return faultXml_; }
    const std::string& FaultCode() const { return faultcode_; }

private:
    std::string faultXml_;
    std::string faultcode_;
};

// The HTTP exchange failed: no connection, a time-out, a TLS failure, or an
// HTTP status other than 200 without a SOAP fault. Reported as code -2.
// Unreachable() tells the failures that say the registry could not be
// reached (a refused or reset connection, a name that does not resolve, a
// connect or call time-out, HTTP 502, 503 or 504) from those that are an
// answer of sorts (a certificate that fails verification, an answer over the
// size limit, another HTTP status).
class HttpTransportError : public std::runtime_error {
public:
    enum class Reach { Answered, Unreachable };
    explicit HttpTransportError(const std::string& what, Reach reach = Reach::Answered)
        : std::runtime_error(what), reach_(reach) {}
    bool Unreachable() const { return reach_ == Reach::Unreachable; }

private:
    Reach reach_;
};

// True for the HTTP statuses of a gateway or proxy that could not reach the
// registry: 502, 503 and 504.
inline bool UnreachableHttpStatus(long status) { return status == 502 || status == 503 || status == 504; }

// The `Fault` element of a SOAP response (the child of the body whose local
// name is "Fault"); an empty node when the response is not a fault.
pugi::xml_node FindFault(const pugi::xml_document& response);

// Throws ESoapFault when `response` carries a fault.
void ThrowIfFault(const pugi::xml_document& response);

// Whether the fault refuses the caller's own credentials or input rather than
// saying the service failed: a SOAP Client fault ("SOAP-ENV:Client",
// "Client.Autenticazione") or a WS-Security authentication fault
// ("wsse:FailedAuthentication", "wsse:InvalidSecurityToken", ...), whatever
// the prefix.
bool IsClientFault(std::string_view faultcode);

// The fault code as CodiceErrore: the faultcode text read as a decimal
// integer (blanks trimmed), 0 when it is not one ("SOAP-ENV:Server" gives 0).
int32_t FaultCodeOf(std::string_view faultcode);

// The text of the first child of the Fault element named "faultstring" (in
// any letter case); empty when there is none. Throws std::runtime_error when
// the fault text is not well-formed XML.
std::string EstraiFaultString(std::string_view faultXml);

}  // namespace corvano
