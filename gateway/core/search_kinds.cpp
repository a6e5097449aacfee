/*
 * Holds every kind of search in one ordered table and answers lookups on it. Each row joins a
 * TipoRicerca letter and a condition on the entry to log texts, an attempt policy and an operation
 * function. The operation reads the entry's fields and calls SearchOperations methods on the
 * attempt's request object, writing into the shared result and, for plates, the summary.
 * SelectSearchKind walks the rows in order, so row order decides which row wins, and the rows
 * without a letter take every letter no row names.
 */
#include "gateway/core/search_kinds.h"

#include <algorithm>

#include "gateway/core/my_service_thread.h"

namespace corvano {
namespace {

using Entry = const TXMLRicercaType&;

// ---- Plate: vehicle, test plate, foreign vehicle or driving licence ----

constexpr std::string_view kPlateOperations[] = {"RicercaTargaProva",  "RicercaVeicoloEstero", "RicercaAutoveicolo",
                                                 "RicercaMotoveicolo", "RicercaCiclomotore",   "RicercaRimorchio",
                                                 "RicercaPatente"};

// Sets the summary itself at every attempt, because the plate row has no summary column. The first
// branch whose test holds picks the call: a test plate, then a country other than "I", then the
// vehicle letter. For example, isTargaProva "true" with stato "D" takes the foreign branch, and
// stato "" with tipo "M" calls RicercaMotoveicolo with an empty chassis.
void SearchPlate(SearchCall& c) {
    const TXMLTargaType targa = c.entry.Targa();
    const std::string numero = targa.numero(), tipo = targa.tipo(), stato = targa.stato();
    // The flag counts only in upper case, and a test plate wins over a foreign country.
    if (targa.isTargaProva() == "TRUE") {
        c.summary = "Ricerca in banca dati di Targa di prova di " + tipo + " " + numero + ": ";
        c.registry.RicercaTargaProva(numero, tipo, c.result);
    } else if (!stato.empty() && stato != "I") {
        c.summary = "Ricerca in banca dati di Targa estera stato " + stato + " " + numero + ": ";
        c.registry.RicercaVeicoloEstero(stato, numero, c.result, c.entry.GoogleTranslateApiKey(),
                                        c.entry.DataRiferimento(), c.entry.TipoInfrazioneEstero());
    } else {
        // Example: tipo "A" and numero "AB123" give "Ricerca in banca dati di A AB123: ". The
        // summary is written before the call, so it still names the search if the call throws.
        c.summary = "Ricerca in banca dati di " + tipo + " " + numero + ": ";
        // Any other vehicle kind calls nothing: the attempt still counts.
        if (tipo == "A")
            c.registry.RicercaAutoveicolo("A", numero, c.result, "");
        else if (tipo == "M")
            c.registry.RicercaMotoveicolo(numero, "", c.result);
        else if (tipo == "C")
            c.registry.RicercaCiclomotore(numero, c.result);
        else if (tipo == "R")
            c.registry.RicercaRimorchio(numero, "", c.result);
        else if (tipo == "T")
            c.registry.RicercaPatente(numero, c.entry.AnteprimaPatente() == "TRUE", c.result);
    }
}

// ---- Chassis number ----

constexpr std::string_view kChassisOperations[] = {"RicercaAutoveicolo", "RicercaMotoveicolo", "RicercaRimorchio"};

// Puts the number in the chassis argument and leaves the plate empty. That is the last argument
// for RicercaAutoveicolo and the second for the others. A tipo other than "A", "M" or "R" calls
// nothing, and RunSearchKind still counts the attempt.
void SearchChassis(SearchCall& c) {
    const TXMLTelaioType telaio = c.entry.Telaio();
    const std::string tipo = telaio.tipo(), numero = telaio.numero();
    if (tipo == "A")
        c.registry.RicercaAutoveicolo("A", "", c.result, numero);
    else if (tipo == "M")
        c.registry.RicercaMotoveicolo("", numero, c.result);
    else if (tipo == "R")
        c.registry.RicercaRimorchio("", numero, c.result);
}

// ---- Persons and companies ----

constexpr std::string_view kPersonOperations[] = {"RicercaPersonaFisica"};

// The row's condition checks only Cognome and Nome, so the birth date and place may be passed
// empty.
void SearchPerson(SearchCall& c) {
    const TXMLAnagraficaFisicaType pf = c.entry.AnagraficaFisica();
    c.registry.RicercaPersonaFisica(pf.Cognome(), pf.Nome(), c.result, pf.DataNascita(),
                                    pf.SiglaStatoEsteroNascita(), pf.SiglaProvinciaNascita(), pf.ComuneNascita());
}

constexpr std::string_view kCompanyOperations[] = {"RicercaPersonaGiuridica"};

// The row requires only Denominazione; the seat and synonymy fields are passed as they are,
// possibly empty.
void SearchCompany(SearchCall& c) {
    const TXMLAnagraficaGiuridicaType pg = c.entry.AnagraficaGiuridica();
    c.registry.RicercaPersonaGiuridica(pg.Denominazione(), pg.OrigineSede(), c.result, pg.ProgressivoSinonimia(),
                                       pg.CodiceSinonimia(), pg.SiglaProvinciaSede(), pg.ComuneSede());
}

// ---- Insurance coverage ----

constexpr std::string_view kInsuranceOperations[] = {"VerificaAssicurazione"};
constexpr std::string_view kInsuranceInspectionOperations[] = {"VerificaAssicurazioneRevisione"};
constexpr std::string_view kInsuranceOwnerOperations[] = {"VerificaAssicurazioneDatiAnagrafici"};

// The three coverage checks read the same plate type, number and reference date, and differ only
// in the registry call. Their rows run Always, so these letters are searched even with an empty
// plate number.
void CheckInsurance(SearchCall& c) {
    c.registry.VerificaAssicurazione(c.entry.Targa().tipo(), c.entry.Targa().numero(), c.result,
                                     c.entry.DataRiferimento());
}

void CheckInsuranceInspection(SearchCall& c) {
    c.registry.VerificaAssicurazioneRevisione(c.entry.Targa().tipo(), c.entry.Targa().numero(), c.result,
                                              c.entry.DataRiferimento());
}

void CheckInsuranceOwner(SearchCall& c) {
    c.registry.VerificaAssicurazioneDatiAnagrafici(c.entry.Targa().tipo(), c.entry.Targa().numero(), c.result,
                                                   c.entry.DataRiferimento());
}

// ---- Password changes ----

constexpr std::string_view kPasswordOperations[] = {"CambiaPassword"};
constexpr std::string_view kVpnPasswordOperations[] = {"CambiaPasswordVpn"};

// Sends both the new and the confirming password. On success, the row's afterSuccess hands the new
// password to the worker's queue for the Utente in Credenziali.
void ChangePassword(SearchCall& c) {
    const TXMLCambioPasswordType cambio = c.entry.CambioPassword();
    c.registry.CambiaPassword(cambio.nuovaPassword(), cambio.confermaPassword(), c.result);
}

// The VPN user read here from Credenziali is the same one the row's afterSuccess uses to update
// the queue.
void ChangeVpnPassword(SearchCall& c) {
    const TXMLCredenzialiType credenziali = c.entry.Credenziali();
    const TXMLCambioPasswordVpnType cambio = c.entry.CambioPasswordVpn();
    c.registry.CambiaPasswordVpn(credenziali.NomeConnessione(), credenziali.UtenteCisco(), c.result,
                                 cambio.confermaPasswordVpn(), cambio.nuovaPasswordVpn());
}

// ---- The table ----

bool Always(Entry) { return true; }
// Shared subject of the plate row and the three coverage rows, so their log lines and summaries
// name the plate number.
std::string PlateNumber(Entry e) { return e.Targa().numero(); }

// SelectSearchKind returns the first row whose letter and condition both match. The two letterless
// rows sit last, the registry password before the VPN one. For an unnamed letter, an entry with
// both new passwords gets only the registry change in that run. An entry with only the VPN
// password gets the VPN change, and an entry with neither selects nothing. Only the plate row
// leaves the summary to its operation and lowers the attempt maximum.
constexpr SearchKind kSearchKinds[] = {
    {.letter = "T",
     .label = "Targa",
     .runs = [](Entry e) { return !e.Targa().numero().empty(); },
     .subject = PlateNumber,
     // Logged with " numero tentativi " and the maximum, before and after it is lowered.
     .before = "Inizio ricerca di ",
     .after = "Fine ricerca anagrafica fisica",
     .resultLine = ResultLine::VisuraOkOnSuccess,
     .attempts = Attempts::UpToNCappedAt10,
     .operation = SearchPlate,
     .operations = kPlateOperations},
    {.letter = "F",
     .label = "Persona Fisica",
     .runs = [](Entry e) { return !e.AnagraficaFisica().Cognome().empty() && !e.AnagraficaFisica().Nome().empty(); },
     .subject = [](Entry e) { return e.AnagraficaFisica().Cognome() + " " + e.AnagraficaFisica().Nome(); },
     .before = "Inizio ricerca anagrafica fisica di ",
     .summary = "Ricerca anagrafica fisica di ",
     .after = "Fine ricerca anagrafica fisica",
     .resultLine = ResultLine::Risultato,
     .attempts = Attempts::UpToN,
     .operation = SearchPerson,
     .operations = kPersonOperations},
    {.letter = "G",
     .label = "Persona Giuridica",
     .runs = [](Entry e) { return !e.AnagraficaGiuridica().Denominazione().empty(); },
     .subject = [](Entry e) { return e.AnagraficaGiuridica().Denominazione(); },
     .before = "Inizio ricerca anagrafica giuridica di ",
     .summary = "Ricerca anagrafica giuridica di ",
     .after = "Fine ricerca verifica anagrafica giuridica",
     .resultLine = ResultLine::Risultato,
     .attempts = Attempts::UpToN,
     .operation = SearchCompany,
     .operations = kCompanyOperations},
    {.letter = "A",
     .label = "Assicurazione",
     .runs = Always,
     .subject = PlateNumber,
     .before = "Inizio ricerca verifica copertura assicurativa di ",
     .summary = "Ricerca verifica assicurativa di ",
     .after = "Fine ricerca verifica copertura assicurativa",
     .resultLine = ResultLine::Risultato,
     .attempts = Attempts::UpToN,
     .operation = CheckInsurance,
     .operations = kInsuranceOperations},
    {.letter = "R",
     .label = "Assicurazione Revisione",
     .runs = Always,
     .subject = PlateNumber,
     .before = "Inizio ricerca verifica copertura assicurativa con revisione di ",
     .summary = "Ricerca verifica assicurativa di ",
     .after = "Fine ricerca verifica copertura assicurativa con revisione",
     .resultLine = ResultLine::Risultato,
     .attempts = Attempts::UpToN,
     .operation = CheckInsuranceInspection,
     .operations = kInsuranceInspectionOperations},
    {.letter = "L",
     .label = "Telaio",
     .runs = [](Entry e) { return !e.Telaio().numero().empty(); },
     .subject = [](Entry e) { return e.Telaio().tipo() + " " + e.Telaio().numero(); },
     .before = "Inizio ricerca di ",
     .summary = "Ricerca di ",
     .summaryEnd = ": ",
     .after = "Fine ricerca anagrafica fisica",
     .resultLine = ResultLine::Risultato,
     .attempts = Attempts::UpToN,
     .operation = SearchChassis,
     .operations = kChassisOperations},
    {.letter = "D",
     .label = "Assicurazione Dati Anagrafici",
     .runs = Always,
     .subject = PlateNumber,
     // "anagraficidi": the text as operators have always read it.
     .before = "Inizio ricerca verifica copertura assicurativa con dati anagraficidi ",
     .summary = "Ricerca verifica assicurativa dati anagrafici di ",
     .after = "Fine ricerca verifica copertura assicurativa con dati anagrafici",
     .resultLine = ResultLine::SzErroreOnFailure,
     .attempts = Attempts::UpToN,
     .operation = CheckInsuranceOwner,
     .operations = kInsuranceOwnerOperations},
    // Any other letter, the empty one included: a password change, the
    // registry's before the VPN's; with neither password, nothing is done.
    {.label = "Cambio Password",
     .runs = [](Entry e) { return !e.CambioPassword().nuovaPassword().empty(); },
     .summary = "Cambio password ",
     .resultLine = ResultLine::None,
     .attempts = Attempts::Once,
     .operation = ChangePassword,
     .afterSuccess = [](TMyServiceThread2& worker,
                        Entry e) { worker.AggiornaPasswordCoda(e.Credenziali().Utente(), e.CambioPassword().nuovaPassword()); },
     .operations = kPasswordOperations},
    {.label = "Cambio Password Vpn",
     .runs = [](Entry e) { return !e.CambioPasswordVpn().nuovaPasswordVpn().empty(); },
     .summary = "Cambio password Vpn",
     .resultLine = ResultLine::None,
     .attempts = Attempts::Once,
     .operation = ChangeVpnPassword,
     .afterSuccess =
         [](TMyServiceThread2& worker, Entry e) {
             // Runs only after a successful CambiaPasswordVpn, so the queue keeps the old VPN
             // password when the change fails.
             worker.AggiornaPasswordVpnCoda(e.Credenziali().UtenteCisco(), e.CambioPasswordVpn().nuovaPasswordVpn());
         },
     .operations = kVpnPasswordOperations},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run of the program.
std::span<const SearchKind> SearchKinds() { return kSearchKinds; }

// Skips the letterless rows, so an empty letter returns nullptr just as an unnamed one does. For
// example, "T" gives the plate row, while "" and "X" give nullptr.
const SearchKind* SearchKindOfLetter(std::string_view letter) {
    for (const SearchKind& kind : kSearchKinds)
        if (!kind.letter.empty() && kind.letter == letter) return &kind;
    return nullptr;
}

// Settles first whether any row names the letter, so a named letter never falls through to the
// password rows. Trace: letter "T" with an empty plate number fails the plate row's condition. The
// letterless rows do not match, since "T" is named, and the result is nullptr.
const SearchKind* SelectSearchKind(const TXMLRicercaType& entry) {
    const std::string letter = entry.TipoRicerca().tipo();
    const bool named = SearchKindOfLetter(letter) != nullptr;
    for (const SearchKind& kind : kSearchKinds) {
        const bool matches = kind.letter.empty() ? !named : kind.letter == letter;
        if (matches && kind.runs(entry)) return &kind;
    }
    return nullptr;
}

// Scans every row's operation list. A name listed by several rows, such as RicercaAutoveicolo for
// plates and chassis, is found at its first row.
bool IsSearchOperation(std::string_view operation) {
    return std::ranges::any_of(kSearchKinds, [&](const SearchKind& kind) {
        return std::ranges::find(kind.operations, operation) != kind.operations.end();
    });
}

}  // namespace corvano
