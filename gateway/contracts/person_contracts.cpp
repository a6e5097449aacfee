// Person, company and driving licence contracts. Every type of the natural
// person and company contracts keeps the captured text of the element it was
// read from; the licence contract's types do not.
#include "gateway/contracts/contract_tables.h"

namespace corvano::contracts {

namespace {


// Shared by the natural person and licence contracts.
void AddPersonLookupTypes(TypeTableBuilder& b) {
    // "I" comes first and so is the default value of this enumeration.
    b.Enumeration("OrigineNascitaType", {"I", "E"});
    // The reference returned by Type() is kept so the extended type below can reuse these fields;
    // the record declares eight fields, the same number passed to FieldsOf.
    const TypeInfo& ricerca = b.Record("AnagraficaRicercaType")
                                  .F("cognome", "VarCharTrentacinque")
                                  .F("nome", "VarCharTrentacinqueMinLengthZero", kOpt)
                                  .F("anagraficaSpeciale", "TipoTrattamentoAnagraficaSpecialeType", kOpt)
                                  .F("dataNascita", "date")
                                  .F("annoNascita", "text")
                                  .F("origineNascita", "OrigineNascitaType")
                                  .F("luogoNascitaItaliano", "LuogoItalianoInputType")
                                  .F("siglaStatoEsteroNascita", "VarCharTre", kOpt)
                                  .Type();
    // After the FieldsOf call, the record adds codiceSinonimia and progressivoSinonimia, and both
    // are mandatory.
    b.Record("AnagraficaEstesaType")
        .FieldsOf(ricerca, 8)
        .F("codiceSinonimia", "CharCinque")
        .F("progressivoSinonimia", "long");
    // A one-field wrapper whose only field has a type named like the field itself and may arrive
    // as a nil element; CIGType, CQCItalianaType, CAPType and CFPType follow the same shape.
    b.Record("PatenteItalianaType").F("numeroPatente", "numeroPatente", kNil);
    // Arguments are the list type, its item element and the item type. The item type is declared
    // only on the next statement, so within a contract a type name may be used before its
    // declaration.
    b.List("ListaSinonimiAnagraficaType", "sinonimoAnagrafica", "RecordSinonimiAnagrafica");
    // Name fields here are plain text rather than the length-bounded types of the search record,
    // and origineNascita is optional where the search record has it mandatory.
    b.Record("RecordSinonimiAnagrafica")
        .F("cognome", "text")
        .F("nome", "text", kOpt)
        .F("dataNascita", "date")
        .F("annoNascita", "text")
        .F("codiceFiscale", "CharSedici", kOpt)
        .F("origineNascita", "OrigineNascitaType", kOpt)
        .F("luogoNascita", "LuogoOutputType", kOpt)
        .F("anagraficaSpeciale", "TipoTrattamentoAnagraficaSpecialeType", kOpt)
        .F("codiceSinonimia", "CharCinque")
        .F("progressivoSinonimia", "long");
}

// Shared by the natural person and company contracts.
void AddOwnedVehicleTypes(TypeTableBuilder& b) {
    // Each of the seven lists is a repeated field of list type: every
    // occurrence is one element holding veicoloPosseduto items.
    b.Record("VeicoliPossedutiType")
        .F("numeroVeicoliPosseduti", "long")
        .F("elencoAutoveicoli", "ListaVeicoliPossedutiType", kOpt | kRep)
        .F("elencoMotoveicoli", "ListaVeicoliPossedutiType", kOpt | kRep)
        .F("elencoCiclomotoriImmatricolati", "ListaVeicoliPossedutiType", kOpt | kRep)
        .F("elencoCiclomotoriContrassegno", "ListaVeicoliPossedutiType", kOpt | kRep)
        .F("elencoRimorchi", "ListaVeicoliPossedutiType", kOpt | kRep)
        .F("elencoMacchineAgricole", "ListaVeicoliPossedutiConTipologiaType", kOpt | kRep)
        .F("elencoMacchineOperatrici", "ListaVeicoliPossedutiConTipologiaType", kOpt | kRep);
    // One list type serves all five plain vehicle lists of VeicoliPossedutiType, with each list
    // element holding veicoloPosseduto items.
    b.List("ListaVeicoliPossedutiType", "veicoloPosseduto", "RecordVeicoloPossedutoType");
    b.Record("RecordVeicoloPossedutoType").F("relazione", "text").F("targa", "text");
    // Same item element name, different item type (named veicoloPosseduto2 in the schema).
    b.List("ListaVeicoliPossedutiConTipologiaType", "veicoloPosseduto",
           "RecordVeicoloPossedutoConTipologiaType", "veicoloPosseduto2");
    // Same fields as RecordVeicoloPossedutoType plus tipoVeicolo between relazione and targa; the
    // position matters because records keep their declared field order.
    b.Record("RecordVeicoloPossedutoConTipologiaType")
        .F("relazione", "text")
        .F("tipoVeicolo", "text")
        .F("targa", "text");
    // Declared with the vehicle types so that both the natural person and company contracts get
    // it, since each has a listaAutorizzazioni field.
    b.List("ListaAutorizzazioniType", "autorizzazione", "AutorizzazioneType");
    b.Record("AutorizzazioneType").F("codiceAutorizzazione", "text").F("tipoIncarico", "text");
}

// Builds the service description shared by the three party contracts from the port type, apart
// from the request and response type names. For "dettaglioPatenteAdattamentiEOstativi" the
// operation has that same name, the elements are dettaglioPatenteAdattamentiEOstativiRequest and
// dettaglioPatenteAdattamentiEOstativiResponse, and the default path is
// /Info-ws-sh/services/dettaglioPatenteAdattamentiEOstativi/.
ServiceContract PartyService(const std::string& portType, const std::string& requestType,
                             const std::string& responseType) {
    ServiceContract c;
    c.portType = portType;
    c.operation = portType;
    c.requestElement = portType + "Request";
    c.responseElement = portType + "Response";
    // Both the elements and the operation sit in the INFOWS namespace, unlike the password
    // contract, whose operation has a namespace of its own.
    c.ns = NamespaceId::Infows;
    c.operationNs = NamespaceId::Infows;
    c.requestTypeName = requestType;
    c.responseTypeName = responseType;
    // Ends in a slash, which the password contract's path does not.
    c.defaultServicePath = "/Info-ws-sh/services/" + portType + "/";
    c.defaultServiceHttps = false;
    c.defaultServicePort = 80;
    c.defaultWsdlIsLocalFile = true;
    return c;
}

// The shared helpers run first, then this contract's own records. Each helper call declares its
// types again inside the contract just opened, since type names are unique only within a contract.
void RegisterPersonaFisica(TypeTableBuilder& b) {
    const std::string service = "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita";
    // Every type declared until EndContract belongs to this contract; the same order of Begin,
    // types, Contract, End holds in all three register functions.
    b.BeginContract(service, NamespaceId::Infows, /*remotable=*/true);
    AddInfowsCommonTypes(b);
    AddPartyTypes(b, PartyForm::Short);
    AddPersonLookupTypes(b);
    AddOwnedVehicleTypes(b);
    // This is the request record passed to PartyService below; login, the search scope and the pdf
    // flag are all mandatory.
    b.Record("DettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaRequestType")
        .F("login", "LoginType")
        .F("ambitoPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita", "AmbitoPersonaFisicaInputType")
        .F("pdf", "boolean");
    // None of the three ways to name the person carries kOpt, so all three are mandatory fields of
    // the request.
    b.Record("AmbitoPersonaFisicaInputType")
        .F("anagraficaRicerca", "AnagraficaRicercaType")
        .F("codiceFiscale", "CharSedici")
        .F("anagraficaEstesa", "AnagraficaEstesaType");
    // Both fields are optional and errore may repeat, so a response may hold the output, any
    // number of errors, both or neither.
    b.Record("DettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaResponseType")
        .F("dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaOutput",
           "DettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaOutputType", kOpt)
        .F("errore", "ErrorType", kOpt | kRep);
    // All fields are optional except listaSinonimiAnagrafica, which is mandatory yet nillable, so
    // it is expected but may be a nil element.
    b.Record("DettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaOutputType")
        .F("anagrafica", "AnagraficaType", kOpt)
        .F("datiResidenza", "DatiResidenzaType", kOpt)
        .F("listaMessaggi", "ListaMessaggiType", kOpt)
        .F("abilitazioniConseguitePFType", "AbilitazioniConseguitePFType", kOpt)
        .F("listaVeicoliPosseduti", "VeicoliPossedutiType", kOpt)
        .F("listaAutorizzazioni", "ListaAutorizzazioniType", kOpt)
        .F("pdf", "FileType", kOpt)
        .F("listaSinonimiAnagrafica", "ListaSinonimiAnagraficaType", kNil);
    // Groups three optional licence and qualification blocks, each a record of optional fields
    // declared below.
    b.Record("AbilitazioniConseguitePFType")
        .F("datiPatentePF", "DatiPatentePFType", kOpt)
        .F("datiCIGPF", "DatiCIGPFType", kOpt)
        .F("datiTrasportoProfessionalePF", "DatiTrasportoProfessionalePFType", kOpt);
    b.Record("DatiPatentePFType")
        .F("patente", "PatenteItalianaType", kOpt)
        .F("saldoPuntiPatente", "long", kOpt)
        .F("dataPrimaAbilitazione", "date", kOpt)
        .F("codAntifalsificazioneTrasferimentoResidenza", "text", kOpt);
    // numeroCertificatoIdoneitaGuida holds the CIGType wrapper, not the number itself.
    b.Record("DatiCIGPFType")
        .F("numeroCertificatoIdoneitaGuida", "CIGType", kOpt)
        .F("saldoPuntiCertificatoIdoneitaGuida", "long", kOpt);
    b.Record("CIGType").F("numeroCIG", "numeroCIG", kNil);
    // Three of its four fields are wrappers (CQCItalianaType, CAPType, CFPType), and the fourth is
    // a plain long balance.
    b.Record("DatiTrasportoProfessionalePFType")
        .F("numeroCartaQualificazione", "CQCItalianaType", kOpt)
        .F("numeroCertificatoAbilitazioneProfessionale", "CAPType", kOpt)
        .F("saldoPuntiCertificatoAbilitazioneProfessionale", "long", kOpt)
        .F("numeroCertificatoFormazioneProfessionale", "CFPType", kOpt);
    b.Record("CQCItalianaType")
        .F("numeroCartaQualificazioneConducenteItaliana", "numeroCartaQualificazioneConducenteItaliana", kNil);
    b.Record("CAPType").F("numeroCAP", "numeroCAP", kNil);
    b.Record("CFPType")
        .F("numeroCertificatoFormazioneProfessionale", "numeroCertificatoFormazioneProfessionale", kNil);
    // The type names given here must match the records declared above in this contract.
    b.Contract(PartyService(service,
                            "DettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaRequestType",
                            "DettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaResponseType"));
    b.EndContract();
}

// Declares no person lookup types but does take the owned vehicle types.
void RegisterPersonaGiuridica(TypeTableBuilder& b) {
    const std::string service = "dettaglioPersonaGiuridicaListaVeicoliCompleta";
    b.BeginContract(service, NamespaceId::Infows, /*remotable=*/true);
    AddInfowsCommonTypes(b);
    AddPartyTypes(b, PartyForm::Short);
    AddOwnedVehicleTypes(b);
    // The request type breaks the ...RequestType naming of the other two contracts, yet it is
    // still the type passed to PartyService as the request.
    b.Record("AmbitoPersonaGiuridicaInputType")
        .F("login", "LoginType")
        .F("dettaglioPersonaGiuridicaInput", "DettaglioPersonaGiuridicaInputType")
        .F("pdf", "boolean");
    // All four ways to name the company are mandatory fields.
    b.Record("DettaglioPersonaGiuridicaInputType")
        .F("anagraficaRicerca", "PersonaGiuridicaRicercaType")
        .F("anagraficaEstesa", "PersonaGiuridicaEstesaType")
        .F("numeroIscrizioneAlbo", "NumeroIscrizioneAlboType")
        .F("numeroIscrizioneElenco", "NumeroIscrizioneType");
    // Same values as OrigineNascitaType under another name, with "I" as the default.
    b.Enumeration("OrigineSedeType", {"I", "E"});
    b.Record("PersonaGiuridicaRicercaType")
        .F("denominazionePersonaGiuridica", "VarCharTrentacinque")
        .F("origineSede", "OrigineSedeType")
        .F("sede", "LuogoItalianoInputType", kOpt);
    // Extends the search fields with codiceSinonimia as plain text, where the person contracts use
    // CharCinque, and with a mandatory progressivoSinonimia.
    b.Record("PersonaGiuridicaEstesaType")
        .F("denominazionePersonaGiuridica", "VarCharTrentacinque")
        .F("origineSede", "OrigineSedeType")
        .F("sedeItaliana", "LuogoItalianoInputType", kOpt)
        .F("codiceSinonimia", "text")
        .F("progressivoSinonimia", "long");
    b.Record("NumeroIscrizioneAlboType")
        .F("numeroIscrizione", "text")
        .F("provinciaSedeSecondaria", "CharDue", kOpt);
    b.Record("NumeroIscrizioneType").F("numeroIscrizione", "VarCharDieci");
    // Both fields are mandatory here, unlike the other contracts.
    b.Record("DettaglioPersonaGiuridicaListaVeicoliCompletaResponseType")
        .F("dettaglioPersonaGiuridicaOutput", "DettaglioPersonaGiuridicaListaVeicoliCompletaOutputType")
        .F("errore", "ErrorType", kRep);
    // datiPersonaGiuridica is mandatory, and the synonym list is mandatory but nillable, as in the
    // natural person output.
    b.Record("DettaglioPersonaGiuridicaListaVeicoliCompletaOutputType")
        .F("datiPersonaGiuridica", "PersonaGiuridicaType")
        .F("veicoliPosseduti", "VeicoliPossedutiType", kOpt)
        .F("listaAutorizzazioni", "ListaAutorizzazioniType", kOpt)
        .F("pdf", "FileType", kOpt)
        .F("listaSinonimiPersonaGiuridica", "ListaSinonimiPersonaGiuridicaType", kNil);
    // Item type named sinonimoPersonaGiuridica2 in the schema.
    b.List("ListaSinonimiPersonaGiuridicaType", "sinonimoPersonaGiuridica", "SinonimoPersonaGiuridica",
           "sinonimoPersonaGiuridica2");
    // Here origineSede is mandatory and only sedeSociale is optional.
    b.Record("SinonimoPersonaGiuridica")
        .F("denominazionePersonaGiuridica", "text")
        .F("tipo", "text")
        .F("origineSede", "OrigineSedeType")
        .F("sedeSociale", "LuogoItalianoOutputType", kOpt)
        .F("codiceSinonimia", "CharCinque")
        .F("progressivoSinonimia", "long");
    b.Contract(PartyService(service, "AmbitoPersonaGiuridicaInputType",
                            "DettaglioPersonaGiuridicaListaVeicoliCompletaResponseType"));
    b.EndContract();
}

// Uses the person lookup types for its search scope but not the owned vehicle types, and opens its
// contract without the remotable flag.
void RegisterPatente(TypeTableBuilder& b) {
    const std::string service = "dettaglioPatenteAdattamentiEOstativi";
    b.BeginContract(service, NamespaceId::Infows);
    AddInfowsCommonTypes(b);
    AddPartyTypes(b, PartyForm::Short);
    AddPersonLookupTypes(b);
    // Two separate mandatory booleans ask for the licence document and for its preview; the output
    // has matching pdf and pdfAnteprimaPatente fields.
    b.Record("DettaglioPatenteAdattamentiEOstativiRequestType")
        .F("login", "LoginType")
        .F("ambitoPatenteAdattamentiEOstativi", "AmbitoPatenteInputType")
        .F("pdf", "boolean")
        .F("pdfAnteprimaPatente", "boolean");
    // patente comes first, followed by the same three person fields as the natural person scope;
    // all four are mandatory.
    b.Record("AmbitoPatenteInputType")
        .F("patente", "PatenteItalianaType")
        .F("anagraficaRicerca", "AnagraficaRicercaType")
        .F("codiceFiscale", "CharSedici")
        .F("anagraficaEstesa", "AnagraficaEstesaType");
    b.Record("DettaglioPatenteAdattamentiEOstativiResponseType")
        .F("dettaglioPatenteAdattamentiEOstativiOutput", "DettaglioPatenteAdattamentiEOstativiOutputType", kOpt)
        .F("errore", "ErrorType", kOpt | kRep);
    // Fields marked kOpt | kNil may be missing entirely or arrive as nil elements, while those
    // with kOpt alone, such as listaSinonimiPatente, may be missing but not nil.
    b.Record("DettaglioPatenteAdattamentiEOstativiOutputType")
        .F("anagrafica", "AnagraficaType", kOpt)
        .F("datiResidenza", "DatiResidenzaType", kOpt)
        .F("datiPatente", "DatiPatenteOutputType", kOpt)
        .F("listaCronologiaPatenti", "ListaCronologiaPatentiType", kOpt | kNil)
        .F("listaAdattamenti", "ListaAdattamentiType", kOpt | kNil)
        .F("listaOstativi", "ListaOstativiType", kOpt | kNil)
        .F("pdf", "FileType", kOpt)
        .F("pdfAnteprimaPatente", "AnteprimaPatenteType", kOpt)
        .F("listaSinonimiPatente", "ListaSinonimiPatenteType", kOpt)
        .F("listaSinonimiAnagrafica", "ListaSinonimiAnagraficaType", kOpt | kNil);
    // patenteAttuale and saldoPuntiPatente are the only mandatory fields; every other field is
    // optional.
    b.Record("DatiPatenteOutputType")
        .F("patenteAttuale", "PatenteItalianaType")
        .F("saldoPuntiPatente", "long")
        .F("dataEmissione", "date", kOpt)
        .F("dataScadenza", "date", kOpt)
        .F("categoriaPosseduta", "text", kOpt)
        .F("listaCategoriePatenteAttuale", "ListaCategoriePatenteType", kOpt | kNil)
        .F("infoAbilitazioneMoto", "text", kOpt)
        .F("indicazioniTagliandoCEE", "text", kOpt)
        .F("codAntifalsificazioneRinnovoValidita", "text", kOpt)
        .F("codAntifalsificazioneTrasferimentoResidenza", "text", kOpt)
        .F("listaPrescrizioniPatenteAttuale", "ListaPrescrizioniType", kOpt | kNil)
        .F("listaMessaggi", "ListaMessaggiType", kOpt | kNil);
    b.List("ListaCategoriePatenteType", "categoriaPatente", "RecordCategoriePatente");
    b.Record("RecordCategoriePatente")
        .F("codiceCategoria", "text")
        .F("dataConseguimentoAbilitazione", "date")
        .F("descrizioneCategoria", "text");
    // Shared by the current licence and by each earlier licence in the chronology list.
    b.List("ListaPrescrizioniType", "prescrizione", "RecordPrescrizioniType");
    b.Record("RecordPrescrizioniType").F("descrizionePrescrizione", "text");
    b.List("ListaCronologiaPatentiType", "patentePrecedente", "RecordCronologiaPatenti");
    // Each earlier licence number is again a PatenteItalianaType wrapper, so it too may come as
    // nil.
    b.Record("RecordCronologiaPatenti")
        .F("numeroPatentePrecedente", "PatenteItalianaType")
        .F("dataEmissione", "date", kOpt)
        .F("dataScadenza", "date", kOpt)
        .F("dataRilascio", "date", kOpt)
        .F("cambioAutomatico", "text", kOpt)
        .F("categoriaPosseduta", "text", kOpt)
        .F("categorieDataAbilitazione", "text", kOpt)
        .F("listaPrescrizioniPatentePrecedente", "ListaPrescrizioniType", kOpt | kNil)
        .F("motivo", "text", kOpt);
    b.List("ListaAdattamentiType", "adattamento", "RecordAdattamentiType");
    b.Record("RecordAdattamentiType")
        .F("descrizioneAdattamento", "text", kOpt)
        .F("descrizioneAnnotazione", "text", kOpt);
    b.List("ListaOstativiType", "ostativo", "RecordOstativiType");
    b.Record("RecordOstativiType")
        .F("descrizioneOstativo", "text", kOpt)
        .F("dataProvvedimento", "date", kOpt)
        .F("ufficioProvvedimento", "text", kOpt)
        .F("dataFineSospensione", "date", kOpt);
    // Both fields are optional, so a preview answer may carry a document, a message, both or
    // neither.
    b.Record("AnteprimaPatenteType").F("pdf", "FileType", kOpt).F("messaggio", "text", kOpt);
    b.List("ListaSinonimiPatenteType", "sinonimoPatente", "RecordSinonimiPatente");
    // All three fields are mandatory, and cin uses a type named like the field.
    b.Record("RecordSinonimiPatente")
        .F("cin", "cin")
        .F("descrizione", "text")
        .F("patente", "PatenteItalianaType");
    b.Contract(PartyService(service, "DettaglioPatenteAdattamentiEOstativiRequestType",
                            "DettaglioPatenteAdattamentiEOstativiResponseType"));
    b.EndContract();
}

}  // namespace

// Registers the three contracts in a fixed order, each closed by EndContract before the next
// begins.
void RegisterPersonContracts(TypeTableBuilder& b) {
    RegisterPersonaFisica(b);
    RegisterPersonaGiuridica(b);
    RegisterPatente(b);
}

}  // namespace corvano::contracts
