#pragma once
// HTTP(S) transport of the SOAP calls, over libcurl: one POST per call,
// SOAP 1.1 ("Content-Type: text/xml; charset=utf-8", empty SOAPAction), with
// the proxy of "ProxySettings.xml", the time-outs and the CA file of the ini.
// HTTPS always verifies the server's certificate and host name.
#include <functional>
#include <string>
#include <string_view>

#include "gateway/registry/proxy_settings.h"
#include "gateway/registry/registry_address.h"
#include "gateway/registry/registry_settings.h"

namespace corvano {

struct HttpResponse {
    long status = 0;          // HTTP status code
    std::string body;         // the bytes received
    std::string contentType;  // the Content-Type header, empty when absent
};

class SoapTransport {
public:
    SoapTransport(ProxySettings proxy, RegistrySettings impostazioni);
    SoapTransport(const SoapTransport&) = delete;
    SoapTransport& operator=(const SoapTransport&) = delete;

    // Run on the envelope text just before it is posted; may replace it.
    std::function<void(std::string& envelope)> PrimaDellInvio;
    // Run on the bytes of every answer received, whatever its HTTP status.
    std::function<void(const std::string& body)> DopoLaRicezione;
    // When set, asked about once a second while the call runs (connecting,
    // sending, waiting, reading): true abandons the call, and Send throws
    // SearchInterrupted.
    std::function<bool()> Abbandona;

    // Posts the envelope to `indirizzo` (parsed and checked by the caller) and returns the answer, whatever its HTTP
    // status. Throws HttpTransportError when no answer arrives (address, proxy,
    // connection, TLS, time-out, broken answer) and when the answer is longer
    // than DimensioneMassimaRisposta: the transfer is then cut off there, and
    // DopoLaRicezione sees the bytes read up to the limit. The answer is never
    // held in more memory than the limit. Throws SearchInterrupted when
    // Abbandona ended the call.
    HttpResponse Send(const RegistryAddress& indirizzo, std::string envelope);

private:
    ProxySettings proxy_;
    RegistrySettings impostazioni_;
};

}  // namespace corvano
