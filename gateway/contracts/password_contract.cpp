// Password change contract of the registry's security service. Types and
// elements are in the Sicurezza namespace; the operation is registered in
// SicurezzaWSDL, which never shows in the messages (the SOAPAction is empty).
#include "gateway/contracts/contract_tables.h"

namespace corvano::contracts {

void RegisterPasswordContract(TypeTableBuilder& b) {
    const std::string service = "cambioPassword";
    b.BeginContract(service, NamespaceId::Sicurezza);
    b.Record("RichiestaCambioPasswordType")
        .F("idUtente", "text")
        .F("vecchiaPassword", "text")
        .F("nuovaPassword", "text")
        .F("confermaNuovaPassword", "text");
    b.Record("RispostaCambioPasswordType")
        .F("messaggio", "text", kOptional)
        .F("errore", "ErroreType", kOptional | kRepeated);
    // Unlike ErrorType of the information services, code and description are single texts.
    b.Record("ErroreType")
        .F("codiceErrore", "text", kOptional)
        .F("descrizioneErrore", "text", kOptional);

    ServiceContract c;
    c.portType = service;
    c.operation = "CambioPassword";
    c.requestElement = "richiestaCambioPassword";
    c.responseElement = "rispostaCambioPassword";
    c.ns = NamespaceId::Sicurezza;
    c.operationNs = NamespaceId::SecurityWsdl;
    c.requestTypeName = "RichiestaCambioPasswordType";
    c.responseTypeName = "RispostaCambioPasswordType";
    // Its own host, plain HTTP, and no trailing slash on the default path.
    c.defaultServicePath = "/eai/sicurezza-ws-pass/services/cambioPassword";
    c.defaultServiceHttps = false;
    c.defaultServicePort = 80;
    c.defaultWsdlIsLocalFile = true;
    b.Contract(std::move(c));
    b.EndContract();
}

}  // namespace corvano::contracts
