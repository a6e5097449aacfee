// Insurance coverage contracts. The three share one request type; each
// contract declares its own copy of it.
#include "gateway/contracts/contract_tables.h"

namespace corvano::contracts {

namespace {


// Each Register function below calls this first, then adds its own response records and closes
// with EndContract, so the shared request record and the TipoVeicolo enumeration are declared
// again inside each of the three contracts.
void BeginInsuranceContract(TypeTableBuilder& b, const std::string& portType) {
    b.BeginContract(portType, NamespaceId::Infows);
    AddInfowsCommonTypes(b);
    // dataRiferimento is the only optional request field; login, codiceTarga, codiceTipoVeicolo
    // and pdf carry no kOpt flag.
    b.Record("VerificaCoperturaAssicurativaInputType")
        .F("login", "LoginType")
        .F("codiceTarga", "text")
        .F("codiceTipoVeicolo", "TipoVeicolo")
        .F("dataRiferimento", "date", kOpt)
        .F("pdf", "boolean");
    // A new Message and an empty enumeration element read from the wire both hold index 0, so an
    // unset or empty codiceTipoVeicolo is AUTOVEICOLO.
    b.Enumeration("TipoVeicolo", {"AUTOVEICOLO", "MOTOVEICOLO", "RIMORCHIO", "CICLOMOTORE"});
}

// Element names come from the operation and the path from the port type: operation
// "verificaAssicurazione" gives "verificaAssicurazioneRequest" and
// "verificaAssicurazioneResponse", and port type "verificaCoperturaAssicurativa" gives
// "/Info-ws-sh/services/verificaCoperturaAssicurativa/".
ServiceContract InsuranceService(const std::string& portType, const std::string& operation,
                                 const std::string& responseType) {
    ServiceContract c;
    c.portType = portType;
    c.operation = operation;
    c.requestElement = operation + "Request";
    c.responseElement = operation + "Response";
    c.ns = NamespaceId::Infows;
    c.operationNs = NamespaceId::Infows;
    // Fixed to the record name declared in BeginInsuranceContract; renaming one without the other
    // breaks every insurance contract.
    c.requestTypeName = "VerificaCoperturaAssicurativaInputType";
    c.responseTypeName = responseType;
    c.defaultServicePath = "/Info-ws-sh/services/" + portType + "/";
    c.defaultServiceHttps = false;
    // Defaults pair plain HTTP with port 80; changing defaultServiceHttps alone leaves the port at
    // 80.
    c.defaultServicePort = 80;
    c.defaultWsdlIsLocalFile = false;  // the service path followed by the WSDL file, plain HTTP
    c.defaultWsdlHttps = false;
    return c;
}

void RegisterVerificaAssicurazione(TypeTableBuilder& b) {
    const std::string service = "verificaCoperturaAssicurativa";
    BeginInsuranceContract(b, service);
    // errore is optional and repeated, so callers read it with Items rather than Find.
    b.Record("VerificaCoperturaAssicurativaResponseType")
        .F("verificaCoperturaAssicurativaOutput", "VerificaCoperturaAssicurativaOutputType", kOpt)
        .F("errore", "ErrorType", kOpt | kRep);
    b.Record("VerificaCoperturaAssicurativaOutputType")
        .F("situazioneAl", "text", kOpt)
        .F("targa", "text", kOpt)
        .F("tipoVeicolo", "text", kOpt)
        .F("veicoloAssicurato", "text", kOpt)
        .F("dataScadenzaAssicurazione", "date", kOpt)
        .F("pdf", "FileType", kOpt);
    // The response type name passed here must match the record declared above character for
    // character.
    b.Contract(InsuranceService(service, "verificaAssicurazione",
                                "VerificaCoperturaAssicurativaResponseType"));
    b.EndContract();
}

void RegisterVerificaAssicurazioneRevisione(TypeTableBuilder& b) {
    const std::string service = "verificaCoperturaAssicurativaScadenzaRevisione";
    BeginInsuranceContract(b, service);
    // Same shape as the plain check, with revision and insurance start and suspension fields added
    // to the output record; dataScadenzaRevisione is declared as text, not date.
    b.Record("VerificaCoperturaAssicurativaScadenzaRevisioneResponseType")
        .F("verificaCoperturaAssicurativaScadenzaRevisioneOutput",
           "VerificaCoperturaAssicurativaScadenzaRevisioneOutputType", kOpt)
        .F("errore", "ErrorType", kOpt | kRep);
    b.Record("VerificaCoperturaAssicurativaScadenzaRevisioneOutputType")
        .F("situazioneAl", "text", kOpt)
        .F("targa", "text", kOpt)
        .F("tipoVeicolo", "text", kOpt)
        .F("veicoloAssicurato", "text", kOpt)
        .F("revisioneValida", "text", kOpt)
        .F("situazioneVeicolo", "text", kOpt)
        .F("dataScadenzaRevisione", "text", kOpt)
        .F("dataScadenzaAssicurazione", "date", kOpt)
        .F("dataDecorrenzaAssicurazione", "date", kOpt)
        .F("dataSospensioneAssicurazione", "date", kOpt)
        .F("pdf", "FileType", kOpt);
    b.Contract(InsuranceService(service, "verificaAssicurazioneScadenzaRevisione",
                                "VerificaCoperturaAssicurativaScadenzaRevisioneResponseType"));
    b.EndContract();
}

void RegisterVerificaAssicurazioneDatiAnagrafici(TypeTableBuilder& b) {
    const std::string service = "verificaCoperturaAssicurativaDatiAnagrafici";
    BeginInsuranceContract(b, service);
    // Only this contract adds party types, ahead of the records whose datiProprietario field names
    // DatiProprietarioType.
    AddPartyTypes(b, PartyForm::Short);
    // The PDF document is a field of the response type here, not of the output type.
    b.Record("VerificaCoperturaAssicurativaDatiAnagraficiResponseType")
        .F("verificaCoperturaAssicurativaDatiAnagraficiOutput",
           "VerificaCoperturaAssicurativaDatiAnagraficiOutputType", kOpt)
        .F("pdf", "FileType", kOpt)
        .F("errore", "ErrorType", kOpt | kRep);
    b.Record("VerificaCoperturaAssicurativaDatiAnagraficiOutputType")
        .F("situazioneAl", "text", kOpt)
        .F("targa", "text", kOpt)
        .F("tipoVeicolo", "text", kOpt)
        .F("compagniaAssicuratrice", "text", kOpt)
        .F("numeroPolizza", "text", kOpt)
        .F("veicoloAssicurato", "text", kOpt)
        .F("revisioneValida", "text", kOpt)
        .F("situazioneVeicolo", "text", kOpt)
        .F("dataScadenzaRevisione", "text", kOpt)
        .F("dataScadenzaAssicurazione", "date", kOpt)
        .F("dataDecorrenzaAssicurazione", "date", kOpt)
        .F("dataSospensioneAssicurazione", "date", kOpt)
        .F("dataFineComporto", "date", kOpt)
        .F("datiProprietario", "DatiProprietarioType", kOpt)
        .F("listaMessaggi", "ListaMessaggiType", kOpt | kNil);
    b.Contract(InsuranceService(service, "verificaAssicurazioneDatiAnagrafici",
                                "VerificaCoperturaAssicurativaDatiAnagraficiResponseType"));
    b.EndContract();
}

}  // namespace

// Registers the three contracts in a fixed order; each opens and closes its own contract through
// the builder.
void RegisterInsuranceContracts(TypeTableBuilder& b) {
    RegisterVerificaAssicurazione(b);
    RegisterVerificaAssicurazioneRevisione(b);
    RegisterVerificaAssicurazioneDatiAnagrafici(b);
}

}  // namespace corvano::contracts
