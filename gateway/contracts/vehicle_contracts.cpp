// Vehicle detail contracts: cars, motorcycles, trailers, mopeds and trial plates.
#include "gateway/contracts/contract_tables.h"

namespace corvano::contracts {

namespace {


// The types shared by the car, motorcycle, trailer and moped contracts.
void AddVehicleSharedTypes(TypeTableBuilder& b) {
    // These types are registered afresh, within that contract's scope, by every contract that
    // calls this function. Each such contract therefore has its own TargaType and the rest. They
    // rely on DatiProprietarioType, PersonaFisicaType, PersonaGiuridicaType,
    // LuogoItalianoInputType and LuogoEsteroOutputType from AddPartyTypes being registered in the
    // same contract.
    b.Record("TargaType").F("numeroTarga", "VarCharOtto");
    b.Record("TelaioType").F("numeroTelaio", "VarCharVenti");
    b.Record("DatiAbilitazioniConseguiteType")
        .F("patente", "text", kOpt)
        .F("dataprimaAbilitazione", "date", kOpt)
        .F("saldoPunti", "int", kOpt)
        .F("cig", "text", kOpt);
    // Of the 22 fields, only targaVeicolo and tipoVeicolo are registered without kOpt.
    // dataPrimaImmatricolazione stays text here while dataInizioProprieta is a date, and cuc is
    // read as long.
    b.Record("DatiVeicoloEstesoType")
        .F("targaVeicolo", "text")
        .F("tipoVeicolo", "text")
        .F("numeroIscrizioneAlbo", "text", kOpt)
        .F("numeroIscrizioneElenco", "text", kOpt)
        .F("numeroLicenzaComunitaria", "text", kOpt)
        .F("dataPrimaImmatricolazione", "text", kOpt)
        .F("dataInizioProprieta", "date", kOpt)
        .F("numeroTelaio", "text", kOpt)
        .F("certificatoADR", "text", kOpt)
        .F("codiceOmologazione", "VarCharSedici", kOpt)
        .F("cuc", "long", kOpt)
        .F("denominazioneCommercialeVeicolo", "text", kOpt)
        .F("origine", "text", kOpt)
        .F("modelloVeicolo", "text", kOpt)
        .F("carrozzeria", "text", kOpt)
        .F("categoria", "text", kOpt)
        .F("usoVeicolo", "text", kOpt)
        .F("situazione", "text", kOpt)
        .F("cessazione", "text", kOpt)
        .F("targaPrecedente", "text", kOpt)
        .F("targaSuccessiva", "text", kOpt)
        .F("dataScadenzaTrustee", "text", kOpt);
    b.Record("DatiUltimaRevisioneType")
        .F("dataUltimaRevisione", "date", kOpt)
        .F("esitoUltimaRevisione", "text", kOpt)
        .F("codiceAntifalsificazioneTagliandoUltimaRevisione", "text", kOpt)
        .F("codUffOperativo", "text", kOpt);
    b.Record("DatiCartaCircolazioneType")
        .F("dataEmissione", "date", kOpt)
        .F("dataRichiesta", "date", kOpt)
        .F("numeroCartaCircolazione", "text", kOpt)
        .F("ufficioOperativo", "text", kOpt)
        .F("siglaUMC", "text", kOpt);
    b.Record("DatiIscrizioneRegistroStoricoType")
        .F("registroIscrizioneVeicoloStorico", "text", kOpt)
        .F("numeroIscrizioneVeicoloStorico", "text", kOpt);
    b.Record("DatiIntegrazionePneumatici").F("descrizioneTagliando", "text", kOpt);
    // Items are values of the base text type under the element "nota"; "text" resolves from the
    // base scope.
    b.List("ListaNoteType", "nota", "text");
    // The list names RecordComproprietariLocatari before that record is registered, which works
    // because item types resolve at EndContract. The record's field comproprietariLocatari shares
    // the item element's name but is a separate element inside each item.
    b.List("ListaComproprietariLocatariType", "comproprietariLocatari", "RecordComproprietariLocatari");
    b.Record("RecordComproprietariLocatari")
        .F("rapporto", "text", kOpt)
        .F("comproprietariLocatari", "DatiProprietarioType", kOpt);
    b.List("ListaTrasferimentoResidenzaType", "trasferimentoResidenza", "RecordTrasferimentoResidenza");
    b.Record("RecordTrasferimentoResidenza")
        .F("CodiceProtocollo", "text", kOpt)
        .F("CodiceAntifalsificazione", "text", kOpt)
        .F("trasferimentoResidenza", "AnagraficaTrasferimentoDiResidenzaType", kOpt);
    // luogoNascitaItaliano and luogoNascitaEstero are the only fields without kOpt.
    // LuogoItalianoInputType, whose two fields are both mandatory, comes from AddPartyTypes.
    b.Record("AnagraficaTrasferimentoDiResidenzaType")
        .F("cognome", "VarCharTrentacinque", kOpt)
        .F("nome", "VarCharTrentacinqueMinLengthZero", kOpt)
        .F("dataNascita", "date", kOpt)
        .F("luogoNascitaItaliano", "LuogoItalianoInputType")
        .F("luogoNascitaEstero", "LuogoEsteroOutputType")
        .F("indirizzo", "text", kOpt)
        .F("codiceFiscale", "CharSedici", kOpt);
    // RegisterMotoveicolo copies all six of these fields with FieldsOf, so a field added here also
    // appears in DatiAggiuntiviMotoveicoloType, ahead of assi.
    b.Record("DatiAggiuntiviVeicoloType")
        .F("lunghezzaVeicoloInMetri", "text", kOpt)
        .F("larghezzaVeicoloInMetri", "text", kOpt)
        .F("numeroPostiTotali", "text", kOpt)
        .F("massaComplessivaInKG", "text", kOpt)
        .F("massaComplessivaRimorchioInKG", "text", kOpt)
        .F("taraInKG", "text", kOpt);
    b.List("ListaCronologiaIntestazioneProvvisoriaType", "cronologiaIntestazioneProvvisoria",
           "RecordCronologiaIntestazioneProvvisoria");
    // The reference stays valid while later types are added, since the registry keeps types in a
    // deque; it is needed below for FieldsOf. Type() ends the chain and returns the record itself.
    const TypeInfo& cronologia =
        b.Record("RecordCronologiaIntestazioneProvvisoria")
            .F("dataInizioProprietaVeicolo", "date", kOpt)
            .F("dataInzioIntestazioneProvvisoria", "date", kOpt)
            .F("dataFineIntestazioneProvvisoria", "date", kOpt)
            .F("descrizioneNote", "text", kOpt)
            .F("codicePatenteEstera", "text", kOpt)
            .F("descrizioneTutore", "text", kOpt)
            .F("descrizioneEvento", "text", kOpt)
            .F("descrizionestatoEsteroPatente", "text", kOpt)
            .F("personaFisica", "PersonaFisicaType", kOpt)
            .F("personaGiuridica", "PersonaGiuridicaType", kOpt)
            .F("subLocatariVeicolo", "SubLocatariVeicolo", kOpt)
            .Type();
    // subLocatarioVeicolo is both optional and repeated (kOpt | kRep), so a record may hold none
    // or several; subLocatariAl is mandatory.
    b.Record("SubLocatariVeicolo")
        .F("subLocatariAl", "date")
        .F("subLocatarioVeicolo", "RecordSubLocatario", kOpt | kRep);
    // Copies the first ten of the eleven cronologia fields, from dataInizioProprietaVeicolo to
    // personaGiuridica, and leaves out subLocatariVeicolo. A RecordSubLocatario therefore cannot
    // itself contain a SubLocatariVeicolo.
    b.Record("RecordSubLocatario").FieldsOf(cronologia, 10);
    b.List("ListaCronologiaDatiAnagraficiType", "cronologiaDatiAnagrafici",
           "RecordCronologiaDatiAnagrafici");
    b.Record("RecordCronologiaDatiAnagrafici")
        .F("personaFisica", "PersonaFisicaType", kOpt)
        .F("personaGiuridica", "PersonaGiuridicaType", kOpt);
    b.List("ListaSinonimiAnagraficaVeicoloType", "sinonimoAnagraficaVeicolo",
           "RecordSinonimiAnagraficaVeicolo");
    // cognome is mandatory. listaTarghe refers to ListaTargaType, which is registered just below.
    b.Record("RecordSinonimiAnagraficaVeicolo")
        .F("cognome", "text")
        .F("nome", "text", kOpt)
        .F("codiceFiscale", "CharSedici", kOpt)
        .F("listaTarghe", "ListaTargaType", kOpt);
    // Items are TipoVeicoloTargaType records under the element tipoVeicoloTarga, each holding
    // tipoVeicolo text and a TargaType.
    b.List("ListaTargaType", "tipoVeicoloTarga", "TipoVeicoloTargaType");
    b.Record("TipoVeicoloTargaType").F("tipoVeicolo", "text").F("targa", "TargaType");
    // Its items reuse TipoVeicoloTargaType and TelaioType. RegisterCiclomotore registers its own
    // list with the same item element, telaioVeicolo, but a different record.
    b.List("ListaTelaioVeicoloType", "telaioVeicolo", "RecordTelaioVeicolo");
    b.Record("RecordTelaioVeicolo")
        .F("tipoVeicoloTarga", "TipoVeicoloTargaType")
        .F("telaio", "TelaioType");
}

// BeginContract must come first so that the types land in this contract's scope. The three helpers
// could run in any order among themselves, since names resolve at EndContract. The contract is
// neither remotable nor allUnqualified, so fields get kMandatory as their extra flag and
// capturesElementText ends up false.
void BeginVehicleContract(TypeTableBuilder& b, const std::string& portType) {
    b.BeginContract(portType, NamespaceId::Infows);
    AddInfowsCommonTypes(b);
    AddPartyTypes(b, PartyForm::Vehicle);
    AddVehicleSharedTypes(b);
}

// The service description of a vehicle contract; the endpoint names follow
// from the port type.
ServiceContract VehicleService(const std::string& portType, const std::string& operation,
                               const std::string& requestType, const std::string& responseType,
                               bool wsdlBesideService) {
    // Endpoint names are left empty so that TypeTableBuilder::Contract derives them from the port
    // type; soapAction stays empty.
    ServiceContract c;
    c.portType = portType;
    c.operation = operation;
    // Element names come from the operation, not the port type. For RegisterCiclomotore the
    // request element is "dettaglioCiclomotoreComproprietariTrasferimentiResRequest".
    c.requestElement = operation + "Request";
    c.responseElement = operation + "Response";
    c.ns = NamespaceId::Infows;
    c.operationNs = NamespaceId::Infows;
    c.requestTypeName = requestType;
    c.responseTypeName = responseType;
    // For example "/Info-ws-sh/services/dettaglioRimorchioEsteso/" for RegisterRimorchio.
    c.defaultServicePath = "/Info-ws-sh/services/" + portType + "/";
    c.defaultServiceHttps = false;
    c.defaultServicePort = 80;
    // wsdlBesideService chooses where the default WSDL is. true gives defaultWsdlIsLocalFile false
    // and defaultWsdlHttps true, so the service path is followed by wsdlFile. false gives a local
    // file with https off. The four contracts opened with BeginVehicleContract pass true;
    // RegisterTargaProva passes false.
    c.defaultWsdlIsLocalFile = !wsdlBesideService;
    c.defaultWsdlHttps = wsdlBesideService;
    return c;
}

// The fields of the motorcycle output, with the given technical block type;
// the trailer output has the same fields.
void AddMotoveicoloOutputFields(RecordBuilder r, const std::string& datiAggiuntiviTecniciType) {
    r.F("datiProprietario", "DatiProprietarioType", kOpt)
        .F("datiAbilitazioniConseguite", "DatiAbilitazioniConseguiteType", kOpt)
        .F("datiVeicolo", "DatiVeicoloEstesoType", kOpt)
        .F("datiUltimaRevisione", "DatiUltimaRevisioneType", kOpt)
        .F("datiCartaCircolazione", "DatiCartaCircolazioneType", kOpt)
        .F("datiIscrizioneRegistroStorico", "DatiIscrizioneRegistroStoricoType", kOpt)
        .F("datiIntegrazionePneumatici", "DatiIntegrazionePneumatici", kOpt)
        .F("noteVeicolo", "ListaNoteType", kOpt)
        .F("listaComproprietariLocatari", "ListaComproprietariLocatariType", kOpt)
        .F("listaTrasferimentoResidenza", "ListaTrasferimentoResidenzaType", kOpt)
        .F("datiAggiuntiviTecnici", datiAggiuntiviTecniciType, kOpt)
        .F("listaCronologiaIntestazioneProvvisoria", "ListaCronologiaIntestazioneProvvisoriaType", kOpt)
        .F("listaCronologiaDatiAnagrafici", "ListaCronologiaDatiAnagraficiType", kOpt)
        .F("listaMessaggi", "ListaMessaggiType", kOpt | kNil);
}

// Port type and operation share one name here, so the request and response elements are that name
// plus "Request" and "Response".
void RegisterAutoveicolo(TypeTableBuilder& b) {
    const std::string service = "dettaglioAutoveicoloComproprietariTrasferimentiRes";
    BeginVehicleContract(b, service);
    // The request names DettaglioAutoveicoloBaseInputType, registered next. Its login field uses
    // this contract's own LoginType from AddInfowsCommonTypes.
    b.Record("DettaglioAutoveicoloBaseType")
        .F("login", "LoginType")
        .F("dettaglioAutoveicoloBaseInput", "DettaglioAutoveicoloBaseInputType")
        .F("pdf", "boolean");
    b.Record("DettaglioAutoveicoloBaseInputType")
        .F("codiceFiscale", "CharSedici")
        .F("targa", "TargaType")
        .F("telaio", "TelaioType");
    // The errore field is optional and repeated, and so are ErrorType's own two text fields.
    b.Record("DettaglioAutoveicoloComproprietariTrasferimentiResResponseType")
        .F("dettaglioAutoveicoloComproprietariTrasferimentiResOutput",
           "DettaglioAutoveicoloComproprietariTrasferimentiResidenzaOutputType", kOpt)
        .F("errore", "ErrorType", kOpt | kRep);
    // listaSinonimiAnagraficaVeicolo and listaTelaioVeicolo carry kNil but not kOpt, unlike pdf
    // and the output block before them.
    b.Record("DettaglioAutoveicoloComproprietariTrasferimentiResidenzaOutputType")
        .F("datiAutoveicoloComproprietariTrasferimentiRes",
           "DatiAutoveicoloComproprietariTrasferimentiResidenzaOutputType", kOpt)
        .F("pdf", "FileType", kOpt)
        .F("listaSinonimiAnagraficaVeicolo", "ListaSinonimiAnagraficaVeicoloType", kNil)
        .F("listaTelaioVeicolo", "ListaTelaioVeicoloType", kNil);
    // Written out rather than filled by AddMotoveicoloOutputFields because four DatiInstallazione
    // blocks sit between listaTrasferimentoResidenza and datiAggiuntiviTecnici. The other fields,
    // and their order, match that helper's list.
    b.Record("DatiAutoveicoloComproprietariTrasferimentiResidenzaOutputType")
        .F("datiProprietario", "DatiProprietarioType", kOpt)
        .F("datiAbilitazioniConseguite", "DatiAbilitazioniConseguiteType", kOpt)
        .F("datiVeicolo", "DatiVeicoloEstesoType", kOpt)
        .F("datiUltimaRevisione", "DatiUltimaRevisioneType", kOpt)
        .F("datiCartaCircolazione", "DatiCartaCircolazioneType", kOpt)
        .F("datiIscrizioneRegistroStorico", "DatiIscrizioneRegistroStoricoType", kOpt)
        .F("datiIntegrazionePneumatici", "DatiIntegrazionePneumatici", kOpt)
        .F("noteVeicolo", "ListaNoteType", kOpt)
        .F("listaComproprietariLocatari", "ListaComproprietariLocatariType", kOpt)
        .F("listaTrasferimentoResidenza", "ListaTrasferimentoResidenzaType", kOpt)
        .F("datiGancioTraino", "DatiInstallazioneGancioTrainoType", kOpt)
        .F("datiImpiantoGPL", "DatiInstallazioneImpiantoGPLType", kOpt)
        .F("datiImpiantoMetano", "DatiInstallazioneImpiantoMetanoType", kOpt)
        .F("datiImpiantoFAP", "DatiInstallazioneImpiantoFAPType", kOpt)
        .F("datiAggiuntiviTecnici", "DatiAggiuntiviVeicoloType", kOpt)
        .F("listaCronologiaIntestazioneProvvisoria", "ListaCronologiaIntestazioneProvvisoriaType", kOpt)
        .F("listaCronologiaDatiAnagrafici", "ListaCronologiaDatiAnagraficiType", kOpt)
        .F("listaMessaggi", "ListaMessaggiType", kOpt | kNil);
    // The four DatiInstallazione records start with the same four fields (dataEmissione,
    // dataRichiesta, codiceAntifalsificazione, marcaOperativa), each declared one by one.
    b.Record("DatiInstallazioneGancioTrainoType")
        .F("dataEmissione", "date", kOpt)
        .F("dataRichiesta", "date", kOpt)
        .F("codiceAntifalsificazione", "text", kOpt)
        .F("marcaOperativa", "text", kOpt)
        .F("dataInstallazioneGancioTraino", "date", kOpt)
        .F("larghezzaMassimaRimorchioInMetri", "text", kOpt)
        .F("massaRimorchiabileInKG", "text", kOpt);
    // The last field's XML name holds a hyphen, so Renamed gives it the separate identifier
    // direttivaECE_ONU. The XML name is still what the duplicate check and fieldByXmlName use.
    b.Record("DatiInstallazioneImpiantoGPLType")
        .F("dataEmissione", "date", kOpt)
        .F("dataRichiesta", "date", kOpt)
        .F("codiceAntifalsificazione", "text", kOpt)
        .F("marcaOperativa", "text", kOpt)
        .F("dataCollaudoImpiantoGPL", "date", kOpt)
        .F("ubicazioneImpiantoGPL", "text", kOpt)
        .F("matricolaSerbatoioGPL", "text", kOpt)
        .Renamed("direttivaECE-ONU", "direttivaECE_ONU", "text", kOpt);
    b.Record("DatiInstallazioneImpiantoMetanoType")
        .F("dataEmissione", "date", kOpt)
        .F("dataRichiesta", "date", kOpt)
        .F("codiceAntifalsificazione", "text", kOpt)
        .F("marcaOperativa", "text", kOpt)
        .F("ubicazioneImpiantoMetano", "text", kOpt)
        .Renamed("direttivaECE-ONU", "direttivaECE_ONU", "text", kOpt);
    b.Record("DatiInstallazioneImpiantoFAPType")
        .F("dataEmissione", "date", kOpt)
        .F("dataRichiesta", "date", kOpt)
        .F("codiceAntifalsificazione", "text", kOpt)
        .F("marcaOperativa", "text", kOpt);
    // Registered before EndContract, which then resolves the two type names and requires both to
    // be records. The final true selects the WSDL beside the service.
    b.Contract(VehicleService(service, service, "DettaglioAutoveicoloBaseType",
                              "DettaglioAutoveicoloComproprietariTrasferimentiResResponseType", true));
    b.EndContract();
}

// Same shape as RegisterAutoveicolo, except that the output record is filled by
// AddMotoveicoloOutputFields.
void RegisterMotoveicolo(TypeTableBuilder& b) {
    const std::string service = "dettaglioMotoveicoloComproprietariTrasferimentiRes";
    BeginVehicleContract(b, service);
    b.Record("DettaglioMotoveicoloBaseType")
        .F("login", "LoginType")
        .F("dettaglioMotoveicoloBaseInput", "DettaglioMotoveicoloBaseInputType")
        .F("pdf", "boolean");
    b.Record("DettaglioMotoveicoloBaseInputType")
        .F("codiceFiscale", "CharSedici")
        .F("targa", "TargaType")
        .F("telaio", "TelaioType");
    b.Record("DettaglioMotoveicoloComproprietariTrasferimentiResResponseType")
        .F("dettaglioMotoveicoloComproprietariTrasferimentiResOutput",
           "DettaglioMotoveicoloComproprietariTrasferimentiResidenzaOutputType", kOpt)
        .F("errore", "ErrorType", kOpt | kRep);
    b.Record("DettaglioMotoveicoloComproprietariTrasferimentiResidenzaOutputType")
        .F("datiMotoveicoloComproprietariTrasferimentiRes",
           "DatiMotoveicoloComproprietariTrasferimentiResidenzaOutputType", kOpt)
        .F("pdf", "FileType", kOpt)
        .F("listaSinonimiAnagraficaVeicolo", "ListaSinonimiAnagraficaVeicoloType", kNil)
        .F("listaTelaioVeicolo", "ListaTelaioVeicoloType", kNil);
    // The helper's datiAggiuntiviTecnici field names DatiAggiuntiviMotoveicoloType, which is
    // registered on the next line and resolved at EndContract.
    AddMotoveicoloOutputFields(b.Record("DatiMotoveicoloComproprietariTrasferimentiResidenzaOutputType"),
                               "DatiAggiuntiviMotoveicoloType");
    // Declared finds DatiAggiuntiviVeicoloType because AddVehicleSharedTypes registered it in this
    // contract; it would throw if called before that. FieldsOf with no count copies all six
    // fields, so the record gets seven, with assi last.
    b.Record("DatiAggiuntiviMotoveicoloType")
        .FieldsOf(b.Declared("DatiAggiuntiviVeicoloType"))
        .F("assi", "text", kOpt);
    b.Contract(VehicleService(service, service, "DettaglioMotoveicoloBaseType",
                              "DettaglioMotoveicoloComproprietariTrasferimentiResResponseType", true));
    b.EndContract();
}

// The request type is named DettaglioRimorchioInputType rather than following the Base pattern.
// The output reuses AddMotoveicoloOutputFields with the plain DatiAggiuntiviVeicoloType.
void RegisterRimorchio(TypeTableBuilder& b) {
    const std::string service = "dettaglioRimorchioEsteso";
    BeginVehicleContract(b, service);
    b.Record("DettaglioRimorchioInputType")
        .F("login", "LoginType")
        .F("dettaglioRimorchioBaseInput", "DettaglioRimorchioBaseInputType")
        .F("pdf", "boolean");
    b.Record("DettaglioRimorchioBaseInputType")
        .F("codiceFiscale", "CharSedici")
        .F("targa", "TargaType")
        .F("telaio", "TelaioType");
    b.Record("DettaglioRimorchioEstesoResponseType")
        .F("dettaglioRimorchioEstesoOutput", "DettaglioRimorchioEstesoOutputType", kOpt)
        .F("errore", "ErrorType", kOpt | kRep);
    b.Record("DettaglioRimorchioEstesoOutputType")
        .F("datiRimorchioEsteso", "DatiRimorchioEstesoOutputType", kOpt)
        .F("pdf", "FileType", kOpt)
        .F("listaSinonimiAnagraficaVeicolo", "ListaSinonimiAnagraficaVeicoloType", kNil)
        .F("listaTelaioVeicolo", "ListaTelaioVeicoloType", kNil);
    // The builder returned by Record goes straight to the helper, which adds all fourteen fields
    // to DatiRimorchioEstesoOutputType.
    AddMotoveicoloOutputFields(b.Record("DatiRimorchioEstesoOutputType"), "DatiAggiuntiviVeicoloType");
    b.Contract(VehicleService(service, service, "DettaglioRimorchioInputType",
                              "DettaglioRimorchioEstesoResponseType", true));
    b.EndContract();
}

// Opened through BeginVehicleContract like the other three, but its output, list and
// technical-block types are its own, declared below.
void RegisterCiclomotore(TypeTableBuilder& b) {
    // The port type has "Con"; the operation and its elements do not.
    const std::string service = "dettaglioCiclomotoreConComproprietariTrasferimentiRes";
    const std::string operation = "dettaglioCiclomotoreComproprietariTrasferimentiRes";
    BeginVehicleContract(b, service);
    b.Record("DettaglioCiclomotoreBaseType")
        .F("login", "LoginType")
        .F("dettaglioCiclomotoreBaseInput", "DettaglioCiclomotoreBaseInputType")
        .F("pdf", "boolean");
    // The only base input record here with a fourth key, cic, whose CicType is registered on the
    // next record line.
    b.Record("DettaglioCiclomotoreBaseInputType")
        .F("codiceFiscale", "CharSedici")
        .F("targa", "TargaType")
        .F("telaio", "TelaioType")
        .F("cic", "CicType");
    b.Record("CicType").F("cic", "CharOtto");
    b.Record("DettaglioCiclomotoreComproprietariTrasferimentiResResponseType")
        .F("dettaglioCiclomotoreComproprietariTrasferimentiResOutput",
           "DettaglioCiclomotoreComproprietariTrasferimentiResidenzaOutputType", kOpt)
        .F("errore", "ErrorType", kOpt | kRep);
    // Both lists are kOpt | kNil here. listaSinonimiTelaioCiclomotore has type
    // ListaTelaioCiclomotoreType, whose items use the element telaioVeicolo.
    b.Record("DettaglioCiclomotoreComproprietariTrasferimentiResidenzaOutputType")
        .F("datiCiclomotoreComproprietariTrasferimentiRes",
           "DatiCiclomotoreComproprietariTrasferimentiResidenzaOutputType", kOpt)
        .F("pdf", "FileType", kOpt)
        .F("listaSinonimiAnagraficaCiclomotore", "ListaSinonimiAnagraficaCiclomotoreType", kOpt | kNil)
        .F("listaSinonimiTelaioCiclomotore", "ListaTelaioCiclomotoreType", kOpt | kNil);
    // Its own field list, not AddMotoveicoloOutputFields. It starts with datiCiclomotore and has
    // no datiVeicolo, datiIscrizioneRegistroStorico, datiIntegrazionePneumatici or cronologia
    // lists. datiCartaCircolazione comes before datiUltimaRevisione, and
    // aggiornamentoDatiTecniciCiclomotore is added before listaMessaggi.
    b.Record("DatiCiclomotoreComproprietariTrasferimentiResidenzaOutputType")
        .F("datiCiclomotore", "DatiCiclomotoreType", kOpt)
        .F("datiProprietario", "DatiProprietarioType", kOpt)
        .F("datiAbilitazioniConseguite", "DatiAbilitazioniConseguiteType", kOpt)
        .F("datiCartaCircolazione", "DatiCartaCircolazioneType", kOpt)
        .F("datiUltimaRevisione", "DatiUltimaRevisioneType", kOpt)
        .F("datiAggiuntiviCiclomotore", "DatiAggiuntiviCiclomotoreType", kOpt)
        .F("noteVeicolo", "ListaNoteType", kOpt)
        .F("listaComproprietariLocatari", "ListaComproprietariLocatariType", kOpt)
        .F("listaTrasferimentoResidenza", "ListaTrasferimentoResidenzaType", kOpt)
        .F("aggiornamentoDatiTecniciCiclomotore", "AggiornamentoDatiTecniciCiclomotoreType", kOpt)
        .F("listaMessaggi", "ListaMessaggiType", kOpt | kNil);
    b.Record("DatiCiclomotoreType")
        .F("targa", "text", kOpt)
        .F("tipoVeicolo", "text", kOpt)
        .F("cic", "text", kOpt);
    // Unlike in DatiVeicoloEstesoType, dataPrimaImmatricolazione is a date here.
    b.Record("DatiAggiuntiviCiclomotoreType")
        .F("dataInizioProprieta", "date", kOpt)
        .F("telaio", "text", kOpt)
        .F("codiceOmologazione", "VarCharSedici", kOpt)
        .F("modello", "text", kOpt)
        .F("categoria", "text", kOpt)
        .F("uso", "text", kOpt)
        .F("situazione", "text", kOpt)
        .F("dataInizioCircolazione", "date", kOpt)
        .F("dataPrimaImmatricolazione", "date", kOpt)
        .F("carrozzeria", "text", kOpt)
        .F("origine", "text", kOpt);
    b.Record("AggiornamentoDatiTecniciCiclomotoreType")
        .F("fabbrica", "text", kOpt)
        .F("tipo", "text", kOpt)
        .F("motore", "text", kOpt)
        .F("cilindrata", "text", kOpt)
        .F("kw", "text", kOpt)
        .F("cambio", "text", kOpt)
        .F("carter", "text", kOpt)
        .F("cilindro", "text", kOpt)
        .F("testata", "text", kOpt)
        .F("carburatore", "text", kOpt)
        .F("posti", "text", kOpt)
        .F("decibel", "text", kOpt)
        .F("lunghezzaInMetri", "text", kOpt)
        .F("larghezzaInMetri", "text", kOpt)
        .F("pesoComplessivo", "text", kOpt);
    b.List("ListaSinonimiAnagraficaCiclomotoreType", "sinonimoAnagraficaCiclomotore",
           "RecordSinonimiAnagraficaCiclomotore");
    b.Record("RecordSinonimiAnagraficaCiclomotore")
        .F("cognome", "text")
        .F("nome", "text", kOpt)
        .F("codiceFiscale", "CharSedici", kOpt)
        .F("listaCic", "ListaTargaCicType", kOpt);
    b.List("ListaTargaCicType", "targaCic", "TargaCicType");
    // TargaCicType pairs a CicType under codiceIdentificativoCiclomotore with a TargaType;
    // RecordTelaioCiclomotore adds a TelaioType between the two.
    b.Record("TargaCicType").F("codiceIdentificativoCiclomotore", "CicType").F("targa", "TargaType");
    b.List("ListaTelaioCiclomotoreType", "telaioVeicolo", "RecordTelaioCiclomotore");
    b.Record("RecordTelaioCiclomotore")
        .F("codiceIdentificativoCiclomotore", "CicType")
        .F("telaio", "TelaioType")
        .F("targa", "TargaType");
    // FindContract reaches this contract by portType in its first pass, and by operation or
    // requestElement in its second.
    b.Contract(VehicleService(service, operation, "DettaglioCiclomotoreBaseType",
                              "DettaglioCiclomotoreComproprietariTrasferimentiResResponseType", true));
    b.EndContract();
}

// Opened directly, not through BeginVehicleContract, so only the common types are added. A field
// here naming a party or vehicle shared type would make EndContract throw.
void RegisterTargaProva(TypeTableBuilder& b) {
    const std::string service = "dettaglioTargaProva";
    b.BeginContract(service, NamespaceId::Infows);
    AddInfowsCommonTypes(b);
    // codiceTipoVeicolo refers to the enumeration registered next; codiceTargaProva is a
    // CharSette, a named text type from the base scope.
    b.Record("DettaglioTargaProvaInputType")
        .F("login", "LoginType")
        .F("codiceTargaProva", "CharSette")
        .F("codiceTipoVeicolo", "TipoVeicoloTargaProvaType")
        .F("pdf", "boolean");
    // The braced pairs select the EnumValue vector overload, so each value has two different
    // spellings, one with underscores and one with spaces. The duplicate check compares both
    // spellings.
    b.Enumeration("TipoVeicoloTargaProvaType",
                  {{"AUTOVEICOLO_E_RIMORCHIO", "AUTOVEICOLO E RIMORCHIO"},
                   {"MOTOVEICOLO_E_CICLOMOTORE", "MOTOVEICOLO E CICLOMOTORE"},
                   {"MACCHINA_AGRICOLA", "MACCHINA AGRICOLA"},
                   {"MACCHINA_OPERATRICE", "MACCHINA OPERATRICE"}});
    b.Record("DettaglioTargaProvaResponseType")
        .F("dettaglioTargaProvaBaseOutput", "DettaglioTargaProvaBaseOutputType", kOpt)
        .F("errore", "ErrorType", kOpt | kRep);
    // Unlike the other outputs, datiVeicolo, datiImpresa and datiAutorizzazione are mandatory, and
    // pdf comes last, after listaMessaggi.
    b.Record("DettaglioTargaProvaBaseOutputType")
        .F("datiVeicolo", "DatiTargaProvaType")
        .F("datiImpresa", "DatiImpresaTargaProvaType")
        .F("datiAutorizzazione", "DatiAutorizzazioneType")
        .F("listaMessaggi", "ListaMessaggiType", kOpt | kNil)
        .F("pdf", "FileType", kOpt);
    // The enumeration is reused for tipoDestinazioneUsoVeicolo, so input and output share one set
    // of values.
    b.Record("DatiTargaProvaType")
        .F("tipoDestinazioneUsoVeicolo", "TipoVeicoloTargaProvaType")
        .F("codiceTarga", "CharSette");
    b.Record("DatiImpresaTargaProvaType")
        .F("nome", "text", kOpt)
        .F("cognome", "text", kOpt)
        .F("dataNascita", "date", kOpt)
        .F("comuneNascita", "text", kOpt)
        .F("provinciaStatoNascita", "text", kOpt)
        .F("codiceFiscale", "text", kOpt)
        .F("ragioneSociale", "text", kOpt)
        .F("denominazione", "text", kOpt)
        .F("sedeSociale", "text", kOpt)
        .F("sedeSecondaria", "text", kOpt)
        .F("indirizzoImpresa", "text", kOpt)
        .F("indirizzoImpresaSecondaria", "text", kOpt)
        .F("partitaIva", "text", kOpt);
    b.Record("DatiAutorizzazioneType")
        .F("autorizzazioneRilasciataRinnovata", "text", kOpt)
        .F("dataScadenza", "date", kOpt)
        .F("note", "text", kOpt);
    // With false, the default WSDL is a local file and its https flag is off.
    b.Contract(VehicleService(service, service, "DettaglioTargaProvaInputType",
                              "DettaglioTargaProvaResponseType", false));
    b.EndContract();
}

}  // namespace

// Each call opens and closes one contract, five in all, in this order. A port type used twice
// would throw in BeginContract. BuildContractTables runs this before the other contract groups.
void RegisterVehicleContracts(TypeTableBuilder& b) {
    RegisterAutoveicolo(b);
    RegisterMotoveicolo(b);
    RegisterRimorchio(b);
    RegisterCiclomotore(b);
    RegisterTargaProva(b);
}

}  // namespace corvano::contracts
