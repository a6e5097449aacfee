// Types that recur in more than one contract group. Each contract registers
// its own copy, as the registry's schemas do.
#include "gateway/contracts/contract_tables.h"

namespace corvano::contracts {


// Registers into whichever contract is open, so it must follow BeginContract. Each contract that
// calls it gets its own LoginType, ErrorType and message list. Calling it twice in one contract
// throws ContractError on the repeated names.
void AddInfowsCommonTypes(TypeTableBuilder& b) {
    b.Record("LoginType").F("codicePin", "VarCharOtto", kOpt);
    b.Record("ErrorType")
        .F("codiceErrore", "text", kOpt | kRep)
        .F("descrizioneErrore", "text", kOpt | kRep);
    b.Record("RecordMessaggiType").F("testoMessaggio", "text");
    b.List("ListaMessaggiType", "messaggio", "RecordMessaggiType", "messaggio");
    b.Simple("FileType", ValueKind::Bytes);
}

// Field types such as LuogoOutputType may be named before or after their record, since names
// resolve only at EndContract. PartyForm::Vehicle adds two fields that the other form leaves out.
void AddPartyTypes(TypeTableBuilder& b, PartyForm form) {
    b.Record("TipoTrattamentoAnagraficaSpecialeType").F("tipoAnagraficaSpeciale", "decimal", kNil);
    b.Record("LuogoItalianoOutputType")
        .F("siglaProvincia", "text", kOpt)
        .F("descrizioneComune", "text", kOpt);
    b.Record("LuogoEsteroOutputType")
        .F("localitaEstera", "VarCharVentidue", kOpt)
        .F("codiceInternazionaleEstero", "text", kOpt);
    b.Record("LuogoOutputType")
        .F("luogoItaliano", "LuogoItalianoOutputType", kOpt)
        .F("luogoEstero", "LuogoEsteroOutputType", kOpt);
    b.Record("LuogoItalianoInputType").F("siglaProvincia", "CharDue").F("descrizioneComune", "text");
    b.Record("AnagraficaType")
        .F("nome", "VarCharTrentacinqueMinLengthZero", kOpt)
        .F("cognome", "VarCharTrentacinque")
        .F("anagraficaSpeciale", "TipoTrattamentoAnagraficaSpecialeType", kOpt)
        .F("dataNascita", "date")
        .F("annoNascita", "text")
        .F("codiceFiscale", "CharSedici", kOpt)
        .F("luogoNascita", "LuogoOutputType");

    // The record is kept in a builder so that a field can be added after the chain. Fields keep
    // call order, so condizioneResidenza, when present, is the last field of DatiResidenzaType.
    auto residenza = b.Record("DatiResidenzaType");
    residenza.F("provinciaResidenza", "text", kOpt)
        .F("comuneResidenza", "text", kOpt)
        .F("datiResidenzaEstera", "LuogoEsteroOutputType", kOpt)
        .F("indirizzoResidenza", "text");
    if (form == PartyForm::Vehicle) residenza.F("condizioneResidenza", "VarCharQuarantacinque", kOpt | kNil);

    b.Record("PersonaFisicaType")
        .F("anagrafica", "AnagraficaType", kOpt)
        .F("residenza", "DatiResidenzaType", kOpt);

    auto giuridica = b.Record("PersonaGiuridicaType");
    giuridica.F("denominazionePersonaGiuridica", "VarCharTrentacinque");
    // Added between the first and the following fixed fields, so under the vehicle form
    // codiceFiscalePartitaIVA is the second field of PersonaGiuridicaType and tipoSocieta the
    // third.
    if (form == PartyForm::Vehicle) giuridica.F("codiceFiscalePartitaIVA", "CharUndici", kOpt);
    giuridica.F("tipoSocieta", "VarCharTrentacinque")
        .F("sedeItaliana", "LuogoItalianoOutputType")
        .F("sedeEstera", "LuogoEsteroOutputType")
        .F("indirizzo", "VarCharTrentacinque");

    b.Record("DatiProprietarioType")
        .F("personaFisica", "PersonaFisicaType", kOpt)
        .F("personaGiuridica", "PersonaGiuridicaType", kOpt);
}

}  // namespace corvano::contracts
