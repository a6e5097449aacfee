#pragma once
// The description of one registry service: its port type, its one operation,
// request and response elements, namespaces and endpoint naming. The SOAP call
// core builds its request from NewRequest(), posts it to
// ServiceAddress(base), and reads the response element named here.
#include <string>
#include <string_view>

#include "gateway/contracts/message.h"
#include "gateway/contracts/registry_namespaces.h"

namespace corvano::contracts {

struct ServiceContract {
    std::string portType;         // service name, e.g. "dettaglioCiclomotoreConComproprietariTrasferimentiRes"
    std::string operation;        // e.g. "dettaglioCiclomotoreComproprietariTrasferimentiRes"
    std::string requestElement;   // body of the request
    std::string responseElement;  // body of the response
    NamespaceId ns = NamespaceId::Infows;           // of the elements and types
    NamespaceId operationNs = NamespaceId::Infows;  // where the operation is registered
    std::string requestTypeName;   // the request element's (base) type in the tables
    std::string responseTypeName;  // the response element's (base) type in the tables
    const TypeInfo* requestType = nullptr;
    const TypeInfo* responseType = nullptr;
    bool capturesElementText = false;  // types keep the text of the element they were read from

    // Style document/literal; the SOAPAction is empty for every contract.
    std::string soapAction;

    // Endpoint naming.
    std::string servicePathSegment;  // port type + "/", appended to the base address
    std::string wsdlFile;            // port type + ".wsdl"
    std::string wsdlServiceName;     // port type + "Service"
    std::string wsdlPortName;        // port type + "Soap11"

    // Defaults of the binding, used only when no address is given (the
    // gateway always gives one). The host comes from the installation.
    std::string defaultServicePath;
    bool defaultServiceHttps = false;
    int defaultServicePort = 80;
    bool defaultWsdlIsLocalFile = true;  // else the service path followed by wsdlFile
    bool defaultWsdlHttps = false;

    // A new, empty request object.
    Message NewRequest() const { return Message(*requestType); }
    // The service address for a base address: the base followed directly by
    // the path segment (no "/" is added between them).
    std::string ServiceAddress(std::string_view baseAddress) const {
        return std::string(baseAddress) + servicePathSegment;
    }
    // The binding's default service address on the given host ("host" or "host:port").
    std::string DefaultServiceAddress(std::string_view host) const;
};

}  // namespace corvano::contracts
