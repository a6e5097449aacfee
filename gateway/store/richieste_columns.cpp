/*
 * Keeps one fixed table of the columns of richieste: for each, its name, kind, width in
 * characters, the path of the search member it holds, and a reader and a writer that move the
 * value between a search node and the column's text. RichiesteColumns hands this table out. The
 * helpers below count UTF-8 characters, turn a column's text into the date or flag it stands for,
 * and check a search before it is stored: its request date must read as day/month/year, and each
 * text must fit its column's width.
 */
#include "gateway/store/richieste_columns.h"

#include <array>
#include <exception>
#include <string_view>

#include "common/reference_date.h"

namespace corvano {

namespace {

using K = RichiesteColumnKind;
using R = const TXMLRicercaType&;
using W = TXMLRicercaType&;
using V = const std::string&;

// Widths in characters. A row of Firebird holds at most 64 KiB and a UTF8
// character takes up to 4 bytes, so the widths together stay below 16000
// characters; each is well above any value a client sends in practice (the
// longest infraction name is 91 characters, an address rarely passes 2000).
// A longer value is refused by SEND before anything is stored.
constexpr unsigned kCredential = 500;
// The two web service URLs get this width, the widest among the credential and name fields.
constexpr unsigned kAddress = 2000;
constexpr unsigned kName = 500;
constexpr unsigned kCode = 100;
constexpr unsigned kDateText = 100;

// The entries with no reader or writer, the list letter and the client address, have kinds that
// ValueTooLongForColumn skips, so their null reader is never called there.
constexpr std::array<RichiesteColumn, 45> kColumns = {{
    {"TipoRichiesta", K::ListLetter, 1, "", nullptr, nullptr, false},
    {"IdRichiesta", K::Identifier, 40, "id", nullptr, [](W r, V v) { r.set_id(v); }, false},
    {"DataRichiesta", K::Date, 0, "DataRichiesta", [](R r) { return r.DataRichiesta(); },
     [](W r, V v) { r.set_DataRichiesta(v); }, false},
    {"UtenteCisco", K::Text, kCredential, "Credenziali/UtenteCisco", [](R r) { return r.Credenziali().UtenteCisco(); },
     [](W r, V v) { r.Credenziali().set_UtenteCisco(v); }, false},
    {"PasswordCisco", K::Text, kCredential, "Credenziali/PasswordCisco",
     [](R r) { return r.Credenziali().PasswordCisco(); }, [](W r, V v) { r.Credenziali().set_PasswordCisco(v); },
     false},
    {"NuovaPasswordCisco", K::Text, kCredential, "CambioPasswordVpn/nuovaPasswordVpn",
     [](R r) { return r.CambioPasswordVpn().nuovaPasswordVpn(); },
     [](W r, V v) { r.CambioPasswordVpn().set_nuovaPasswordVpn(v); }, true},
    {"ConfermaPassordCisco", K::Text, kCredential, "CambioPasswordVpn/confermaPasswordVpn",
     [](R r) { return r.CambioPasswordVpn().confermaPasswordVpn(); },
     [](W r, V v) { r.CambioPasswordVpn().set_confermaPasswordVpn(v); }, true},
    {"UtenteVrex", K::Text, kCredential, "Credenziali/Utente", [](R r) { return r.Credenziali().Utente(); },
     [](W r, V v) { r.Credenziali().set_Utente(v); }, false},
    {"PasswordVrex", K::Text, kCredential, "Credenziali/PasswordUtente",
     [](R r) { return r.Credenziali().PasswordUtente(); }, [](W r, V v) { r.Credenziali().set_PasswordUtente(v); },
     false},
    {"NuovaPasswordVrex", K::Text, kCredential, "CambioPassword/nuovaPassword",
     [](R r) { return r.CambioPassword().nuovaPassword(); },
     [](W r, V v) { r.CambioPassword().set_nuovaPassword(v); }, true},
    {"ConfermaPasswordVrex", K::Text, kCredential, "CambioPassword/confermaPassword",
     [](R r) { return r.CambioPassword().confermaPassword(); },
     [](W r, V v) { r.CambioPassword().set_confermaPassword(v); }, true},
    {"NomeConnessioneVpn", K::Text, kName, "Credenziali/NomeConnessione",
     [](R r) { return r.Credenziali().NomeConnessione(); }, [](W r, V v) { r.Credenziali().set_NomeConnessione(v); },
     false},
    {"UrlWebService", K::Text, kAddress, "Credenziali/UrlWebService",
     [](R r) { return r.Credenziali().UrlWebService(); }, [](W r, V v) { r.Credenziali().set_UrlWebService(v); },
     false},
    {"UrlWebServiceCambioPassword", K::Text, kAddress, "Credenziali/UrlWebServiceCambioPassword",
     [](R r) { return r.Credenziali().UrlWebServiceCambioPassword(); },
     [](W r, V v) { r.Credenziali().set_UrlWebServiceCambioPassword(v); }, false},
    {"TipoRicerca", K::Text, kCode, "TipoRicerca/@tipo", [](R r) { return r.TipoRicerca().tipo(); },
     [](W r, V v) { r.TipoRicerca().set_tipo(v); }, false},
    {"TipoTarga", K::Text, kCode, "Targa/@tipo", [](R r) { return r.Targa().tipo(); },
     [](W r, V v) { r.Targa().set_tipo(v); }, false},
    {"Targa", K::Text, kCode, "Targa/@numero", [](R r) { return r.Targa().numero(); },
     [](W r, V v) { r.Targa().set_numero(v); }, false},
    {"NazioneTarga", K::Text, kCode, "Targa/@stato", [](R r) { return r.Targa().stato(); },
     [](W r, V v) { r.Targa().set_stato(v); }, false},
    // A pending test-plate search must still be one after a restart.
    {"TargaProva", K::Flag, 0, "Targa/@isTargaProva", [](R r) { return r.Targa().isTargaProva(); },
     [](W r, V v) {
         // Only a stored "S" sets the attribute; any other stored text leaves the node's
         // isTargaProva as it was.
         if (v == "S") r.Targa().set_isTargaProva("TRUE");
     },
     false},
    {"PFCognome", K::Text, kName, "AnagraficaFisica/@Cognome", [](R r) { return r.AnagraficaFisica().Cognome(); },
     [](W r, V v) { r.AnagraficaFisica().set_Cognome(v); }, false},
    {"PFNome", K::Text, kName, "AnagraficaFisica/@Nome", [](R r) { return r.AnagraficaFisica().Nome(); },
     [](W r, V v) { r.AnagraficaFisica().set_Nome(v); }, false},
    {"PFComNas", K::Text, kName, "AnagraficaFisica/@ComuneNascita",
     [](R r) { return r.AnagraficaFisica().ComuneNascita(); },
     [](W r, V v) { r.AnagraficaFisica().set_ComuneNascita(v); }, false},
    {"PFProvNas", K::Text, kCode, "AnagraficaFisica/@SiglaProvinciaNascita",
     [](R r) { return r.AnagraficaFisica().SiglaProvinciaNascita(); },
     [](W r, V v) { r.AnagraficaFisica().set_SiglaProvinciaNascita(v); }, false},
    {"PFNasNas", K::Text, kCode, "AnagraficaFisica/@SiglaStatoEsteroNascita",
     [](R r) { return r.AnagraficaFisica().SiglaStatoEsteroNascita(); },
     [](W r, V v) { r.AnagraficaFisica().set_SiglaStatoEsteroNascita(v); }, false},
    {"PFDatNas", K::Date, 0, "AnagraficaFisica/@DataNascita", [](R r) { return r.AnagraficaFisica().DataNascita(); },
     [](W r, V v) { r.AnagraficaFisica().set_DataNascita(v); }, false},
    {"PGDenominazione", K::Text, 2 * kName, "AnagraficaGiuridica/@Denominazione",
     [](R r) { return r.AnagraficaGiuridica().Denominazione(); },
     [](W r, V v) { r.AnagraficaGiuridica().set_Denominazione(v); }, false},
    {"PGOrigineSede", K::Text, kCode, "AnagraficaGiuridica/@OrigineSede",
     [](R r) { return r.AnagraficaGiuridica().OrigineSede(); },
     [](W r, V v) { r.AnagraficaGiuridica().set_OrigineSede(v); }, false},
    {"PGComuneSede", K::Text, kName, "AnagraficaGiuridica/@ComuneSede",
     [](R r) { return r.AnagraficaGiuridica().ComuneSede(); },
     [](W r, V v) { r.AnagraficaGiuridica().set_ComuneSede(v); }, false},
    {"PGProvinciaSede", K::Text, kCode, "AnagraficaGiuridica/@SiglaProvinciaSede",
     [](R r) { return r.AnagraficaGiuridica().SiglaProvinciaSede(); },
     [](W r, V v) { r.AnagraficaGiuridica().set_SiglaProvinciaSede(v); }, false},
    {"PGCodiceSinominia", K::Text, kCode, "AnagraficaGiuridica/@CodiceSinonimia",
     [](R r) { return r.AnagraficaGiuridica().CodiceSinonimia(); },
     [](W r, V v) { r.AnagraficaGiuridica().set_CodiceSinonimia(v); }, false},
    {"PGProgressivoSinominia", K::Text, kCode, "AnagraficaGiuridica/@ProgressivoSinonimia",
     [](R r) { return r.AnagraficaGiuridica().ProgressivoSinonimia(); },
     [](W r, V v) { r.AnagraficaGiuridica().set_ProgressivoSinonimia(v); }, false},
    {"DataRiferimento", K::Date, 0, "DataRiferimento", [](R r) { return r.DataRiferimento(); },
     [](W r, V v) { r.set_DataRiferimento(v); }, false},
    {"Pdf", K::Flag, 0, "Pdf", [](R r) { return r.Pdf(); },
     [](W r, V v) { r.set_Pdf(v == "S" ? "true" : "false"); }, false},
    {"TipoInfrazioneEstero", K::Text, 2 * kCode, "TipoInfrazioneEstero", [](R r) { return r.TipoInfrazioneEstero(); },
     [](W r, V v) { r.set_TipoInfrazioneEstero(v); }, false},
    // The licence preview is asked for only by "TRUE" in upper case.
    {"AnteprimaPatente", K::Flag, 0, "AnteprimaPatente", [](R r) { return r.AnteprimaPatente(); },
     [](W r, V v) { r.set_AnteprimaPatente(v == "S" ? "TRUE" : "false"); }, false},
    {"NumeroTelaio", K::Text, kCode, "Telaio/@numero", [](R r) { return r.Telaio().numero(); },
     [](W r, V v) { r.Telaio().set_numero(v); }, false},
    {"TipoTelaio", K::Text, kCode, "Telaio/@tipo", [](R r) { return r.Telaio().tipo(); },
     [](W r, V v) { r.Telaio().set_tipo(v); }, false},
    {"Stato", K::State, 50, "stato", [](R r) { return r.stato(); }, [](W r, V v) { r.set_stato(v); }, true},
    {"Esito", K::Outcome, 50, "Esito/@stato", [](R r) { return r.Esito().stato(); },
     [](W r, V v) { r.Esito().set_stato(v); }, true},
    {"Risultato", K::Result, 0, "Esito", [](R r) { return r.Esito().Text(); },
     [](W r, V v) { r.Esito().set_Text(v); }, true},
    {"GTK", K::Text, 1000, "GoogleTranslateApiKey", [](R r) { return r.GoogleTranslateApiKey(); },
     [](W r, V v) { r.set_GoogleTranslateApiKey(v); }, false},
    // Each date as the client wrote it: the search reloaded after a restart
    // reads it as the queued one did, and an unreadable one is named in its
    // outcome as it was sent. Reloaded after the DATE columns, over them.
    {"DataRichiestaTesto", K::DateText, kDateText, "DataRichiesta", [](R r) { return r.DataRichiesta(); },
     [](W r, V v) { r.set_DataRichiesta(v); }, false},
    {"PFDatNasTesto", K::DateText, kDateText, "AnagraficaFisica/@DataNascita",
     [](R r) { return r.AnagraficaFisica().DataNascita(); },
     [](W r, V v) { r.AnagraficaFisica().set_DataNascita(v); }, false},
    {"DataRiferimentoTesto", K::DateText, kDateText, "DataRiferimento", [](R r) { return r.DataRiferimento(); },
     [](W r, V v) { r.set_DataRiferimento(v); }, false},
    // An IPv6 address in full is 45 characters.
    {kClientAddressColumn, K::ClientAddress, 64, "", nullptr, nullptr, false},
}};

}  // namespace

// The span views the static table, so it stays valid for the whole run of the program.
std::span<const RichiesteColumn> RichiesteColumns() { return kColumns; }

// Counts characters, not bytes, so it can be compared with the widths in characters above.
std::size_t Utf8CharCount(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        // A UTF-8 continuation byte has the form 10xxxxxx; every other byte starts a character.
        // For example "è" is the bytes C3 A8: A8 & C0 is 80, so the pair counts once. A stray or
        // malformed byte counts as one character.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// Picks how to read the text by the column's name. Nothing is returned when the text gives no
// usable date.
std::optional<CalendarDate> StoredDate(const RichiesteColumn& column, std::string_view text) {
    const std::string_view name = column.name;
    if (name == "PFDatNas") {
        // The person search sends the zero date for a text it cannot read;
        // an empty column reads as that date again.
        const CalendarDate date = LeggiData(text);
        // The zero date and an unreadable text give the same result here, so neither yields a
        // stored date.
        if (date == ZeroDate()) return std::nullopt;
        return date;
    }
    if (name == "DataRiferimento") {
        try {
            // ReadReferenceDate reports an unreadable text by throwing; the catch below turns that
            // into no date, so this function never raises.
            return CalendarDate(ReadReferenceDate(std::string(text)));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // Every other date column must be a plain day/month/year text.
    CalendarDate date;
    if (TryParseDdMmYyyy(text, date)) return date;
    return std::nullopt;
}

// Returns whether the column's text means true. Only Pdf ignores case, and only for ASCII letters;
// every other flag column needs exactly "TRUE".
bool StoredFlag(const RichiesteColumn& column, std::string_view text) {
    static constexpr std::string_view kTrue = "TRUE";
    if (std::string_view(column.name) != "Pdf") return text == kTrue;
    // A length check first, so "TRUE " or "TRU" fail before any letter is compared.
    if (text.size() != kTrue.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only a-z is folded to upper case. For example "true" and "True" give true, while "1" or
        // "S" give false.
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != kTrue[i]) return false;
    }
    return true;
}

// Gives nothing when DataRichiesta is non-empty and reads as day/month/year. Otherwise it gives
// the message that names the text as the client sent it.
std::optional<std::string> UnreadableRequestDate(const TXMLRicercaType& ricerca) {
    std::string text = ricerca.DataRichiesta();
    CalendarDate date;
    // DataVuota comes first, so an empty date is reported as unreadable even if the parser would
    // accept it.
    if (!DataVuota(text) && TryParseDdMmYyyy(text, date)) return std::nullopt;
    // A long text is named by its beginning, cut between two characters.
    constexpr std::size_t kShown = 64;
    // kShown counts bytes, not characters.
    if (text.size() > kShown) {
        std::size_t cut = kShown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "...";
    }
    return "DataRichiesta non leggibile: '" + text + "' (atteso GG/MM/AAAA)";
}

// Walks the columns in table order and reports only the first one that is too long, so a search
// with several long values names just one of them.
std::optional<std::string> ValueTooLongForColumn(const TXMLRicercaType& ricerca) {
    for (const RichiesteColumn& column : kColumns) {
        // Only free-text and date-text columns are checked. Dates, flags, state, outcome and
        // result are not measured here.
        if (column.kind != RichiesteColumnKind::Text && column.kind != RichiesteColumnKind::DateText) continue;
        // The width is in characters, so multi-byte text is measured with Utf8CharCount, not with
        // its byte size.
        const std::size_t length = Utf8CharCount(column.read(ricerca));
        // For example, a 2001-character UrlWebService gives "Credenziali/UrlWebService: 2001
        // caratteri, al massimo 2000". A value exactly at the width passes.
        if (length > column.width)
            return std::string(column.member) + ": " + std::to_string(length) + " caratteri, al massimo " +
                   std::to_string(column.width);
    }
    return std::nullopt;
}

}  // namespace corvano
