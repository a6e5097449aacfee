/*
 * Checks a caller's fields against the rules of one kind of search and writes searches into a
 * Ricerche XML document. MakeSearch finds the kind's KindRule, validates names against Layout and
 * values with CheckXmlText, and forces the kind's fixed fields and TipoRicerca.tipo before
 * checking the required ones. BuildDocument then writes the built searches in Layout order under
 * Fast then Slow. It fills missing Credenziali members from a shared credentials map and a missing
 * DataRichiesta from the date passed in. VpnConnectionRequest writes a separate ASCII-only request
 * that uses numeric character references.
 */
#include "client/src/search_builder.h"

#include <array>
#include <cstdint>
#include <ctime>

#include "client/include/corvano_client.h"
#include "client/src/reply_decoder.h"

namespace corvano::client {
namespace {

// Fixed values overwrite the caller's after a conflict check. Required names must be non-empty
// after that, so a fixed value can satisfy them. tipo becomes TipoRicerca.tipo, and it is empty
// for the two password changes.
struct KindRule {
    int kind;
    const char* name;
    const char* tipo;  // TipoRicerca tipo
    std::vector<std::pair<const char*, const char*>> fixed;
    std::vector<const char*> required;
};

const std::vector<KindRule>& Rules() {
    static const std::vector<KindRule> rules = {
        {CORVANO_CAR, "car", "T", {{"Targa.tipo", "A"}}, {"Targa.numero"}},
        {CORVANO_MOTORCYCLE, "motorcycle", "T", {{"Targa.tipo", "M"}}, {"Targa.numero"}},
        {CORVANO_MOPED, "moped", "T", {{"Targa.tipo", "C"}}, {"Targa.numero"}},
        {CORVANO_TRAILER, "trailer", "T", {{"Targa.tipo", "R"}}, {"Targa.numero"}},
        {CORVANO_TEST_PLATE, "test plate", "T", {{"Targa.isTargaProva", "TRUE"}}, {"Targa.numero"}},
        {CORVANO_FOREIGN_VEHICLE, "foreign vehicle", "T", {},
         {"Targa.stato", "Targa.numero", "DataRiferimento", "TipoInfrazioneEstero"}},
        {CORVANO_DRIVING_LICENCE, "driving licence", "T", {{"Targa.tipo", "T"}}, {"Targa.numero"}},
        {CORVANO_CHASSIS, "chassis", "L", {}, {"Telaio.tipo", "Telaio.numero"}},
        {CORVANO_PERSON, "person", "F", {}, {"AnagraficaFisica.Cognome", "AnagraficaFisica.Nome"}},
        {CORVANO_COMPANY, "company", "G", {}, {"AnagraficaGiuridica.Denominazione"}},
        {CORVANO_INSURANCE, "insurance", "A", {}, {"Targa.tipo", "Targa.numero", "DataRiferimento"}},
        {CORVANO_INSURANCE_INSPECTION, "insurance with inspection", "R", {},
         {"Targa.tipo", "Targa.numero", "DataRiferimento"}},
        {CORVANO_INSURANCE_OWNER, "insurance with owner", "D", {}, {"Targa.tipo", "Targa.numero", "DataRiferimento"}},
        {CORVANO_PASSWORD_CHANGE, "password change", "", {},
         {"CambioPassword.nuovaPassword", "CambioPassword.confermaPassword"}},
        {CORVANO_VPN_PASSWORD_CHANGE, "VPN password change", "", {},
         {"CambioPasswordVpn.nuovaPasswordVpn", "CambioPasswordVpn.confermaPasswordVpn"}},
    };
    return rules;
}

// The members of a Ricerca in the order they are written; a group's members
// are attributes ("@") or child elements.
struct Group {
    const char* name;
    // True writes the members as attributes of one empty element; false writes them as child
    // elements.
    bool attributes;
    std::vector<const char*> members;  // empty: the member is a text element itself
};

// The order here is the order written. IsCredentialName reads Credenziali as entry 1, so inserting
// an entry before it changes that lookup.
const std::vector<Group>& Layout() {
    static const std::vector<Group> layout = {
        {"DataRichiesta", false, {}},
        {"Credenziali", false,
         {"Utente", "PasswordUtente", "UtenteCisco", "PasswordCisco", "NomeConnessione", "UrlWebService",
          "UrlWebServiceCambioPassword"}},
        {"TipoRicerca", true, {"tipo"}},
        {"Targa", true, {"tipo", "numero", "stato", "isTargaProva"}},
        {"AnagraficaFisica", true,
         {"Cognome", "Nome", "ComuneNascita", "SiglaProvinciaNascita", "SiglaStatoEsteroNascita", "DataNascita"}},
        {"AnagraficaGiuridica", true,
         {"Denominazione", "OrigineSede", "SiglaProvinciaSede", "ComuneSede", "CodiceSinonimia",
          "ProgressivoSinonimia"}},
        {"DataRiferimento", false, {}},
        {"Telaio", true, {"tipo", "numero"}},
        {"Pdf", false, {}},
        {"TipoInfrazioneEstero", false, {}},
        {"AnteprimaPatente", false, {}},
        {"GoogleTranslateApiKey", false, {}},
        {"CambioPassword", false, {"nuovaPassword", "confermaPassword"}},
        {"CambioPasswordVpn", false, {"nuovaPasswordVpn", "confermaPasswordVpn"}},
    };
    return layout;
}

// Text groups are named bare and other groups as "Group.member". TipoRicerca is excluded so that
// only the kind sets it, and "md5" is accepted for the Ricerca attribute.
bool IsKnownName(std::string_view name) {
    for (const Group& g : Layout()) {
        if (g.members.empty()) {
            if (name == g.name) return true;
            continue;
        }
        if (std::string_view(g.name) == "TipoRicerca") continue;  // set by the kind
        for (const char* m : g.members)
            if (name == std::string(g.name) + "." + m) return true;
    }
    return name == "md5";
}

// Attributes are always written in double quotes, so apostrophes need no escape. Tab and LF become
// references inside attributes because attribute-value normalization would turn them into spaces.
// CR is escaped everywhere because parsers turn CR into LF in text.
std::string Escape(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += attribute ? "&quot;" : "\""; break;
            case '\t': out += attribute ? "&#9;" : "\t"; break;
            case '\n': out += attribute ? "&#10;" : "\n"; break;
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
    return out;
}

// Decodes one UTF-8 sequence at text[i] and advances i past it. A byte that
// does not start a valid sequence reads as itself.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // A lead byte of F0 or above takes 3 extra bytes, E0 takes 2 and C0 takes 1; any byte below C0
    // reads as itself. The mask keeps the lead's payload bits: C3 A9 gives (C3 & 1F) << 6 | 29 =
    // E9, which is é.
    const std::size_t extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
    // This test also catches a sequence cut off by the end of the text.
    if (extra == 0 || i + extra >= text.size()) {
        ++i;
        return b0;
    }
    char32_t cp = b0 & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// The output is pure ASCII. Characters above 0x7F become decimal references, so é becomes
// "&#233;", and the five XML special characters become entities.
std::string XmlEscapedAscii(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, i);
        switch (cp) {
            case U'&': out += "&amp;"; break;
            case U'<': out += "&lt;"; break;
            case U'>': out += "&gt;"; break;
            case U'"': out += "&quot;"; break;
            case U'\'': out += "&apos;"; break;
            default:
                if (cp < 0x80) {
                    out.push_back(static_cast<char>(cp));
                } else {
                    out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
                }
        }
    }
    return out;
}

}  // namespace

std::string VpnConnectionRequest(std::string_view userUtf8, std::string_view passwordUtf8) {
    return "<richiestaConnessioneVpn><utenteCisco>" + XmlEscapedAscii(userUtf8) + "</utenteCisco><passwordCisco>" +
           XmlEscapedAscii(passwordUtf8) + "</passwordCisco></richiestaConnessioneVpn>";
}

bool IsCredentialName(std::string_view name) {
    // Matches bare member names such as "Utente", the same keys BuildDocument looks up in the
    // credentials map, not "Credenziali.Utente".
    for (const char* m : Layout()[1].members)
        if (name == m) return true;
    return false;
}

void CheckXmlText(std::string_view name, std::string_view text) {
    // Validating first means every EF byte seen in the loop starts a three-byte sequence, so EF BF
    // BE and EF BF BF match only U+FFFE and U+FFFF.
    if (!IsValidUtf8(text)) throw BuildError{std::string(name) + ": the value is not UTF-8"};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            throw BuildError{std::string(name) + ": the value holds a control character XML cannot carry"};
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
        if (b == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            static_cast<unsigned char>(text[i + 2]) >= 0xBE)
            throw BuildError{std::string(name) + ": the value holds a character XML cannot carry"};
    }
}

BuiltSearch MakeSearch(int list, int kind, const std::vector<std::pair<std::string, std::string>>& fields) {
    if (list != CORVANO_FAST && list != CORVANO_SLOW) throw BuildError{"the list is neither CORVANO_FAST nor CORVANO_SLOW"};
    const KindRule* rule = nullptr;
    for (const KindRule& r : Rules())
        if (r.kind == kind) rule = &r;
    if (rule == nullptr) throw BuildError{"unknown kind of search " + std::to_string(kind)};
    BuiltSearch s;
    s.list = list;
    s.kind = kind;
    // Names, values and duplicates are checked before the fixed fields go in. A caller's value
    // equal to a fixed one therefore passes, and a different one is refused.
    for (const auto& [name, value] : fields) {
        if (!IsKnownName(name)) throw BuildError{"unknown field \"" + name + "\""};
        CheckXmlText(name, value);
        if (s.fields.count(name) != 0) throw BuildError{"field " + name + " given twice"};
        s.fields[name] = value;
    }
    for (const auto& [name, value] : rule->fixed) {
        const auto at = s.fields.find(name);
        if (at != s.fields.end() && at->second != value)
            throw BuildError{std::string("a ") + rule->name + " search has " + name + " \"" + value + "\""};
        s.fields[name] = value;
    }
    // Always set from the rule, so a caller cannot choose another search type.
    s.fields["TipoRicerca.tipo"] = rule->tipo;
    // Runs after the fixed fields are applied, and an empty string counts as missing.
    for (const char* name : rule->required) {
        const auto at = s.fields.find(name);
        if (at == s.fields.end() || at->second.empty())
            throw BuildError{std::string("a ") + rule->name + " search needs " + name};
    }
    // Targa.stato is present here because the required check has already passed.
    if (kind == CORVANO_FOREIGN_VEHICLE && s.fields["Targa.stato"] == "I")
        throw BuildError{"a foreign vehicle search needs a country other than I in Targa.stato"};
    if (kind == CORVANO_PASSWORD_CHANGE || kind == CORVANO_VPN_PASSWORD_CHANGE) {
        // The gateway picks the registry change whenever its new password is
        // set: a VPN change must leave it empty.
        if (kind == CORVANO_VPN_PASSWORD_CHANGE && !s.fields["CambioPassword.nuovaPassword"].empty())
            throw BuildError{"a VPN password change cannot carry CambioPassword.nuovaPassword"};
    }
    return s;
}

std::string BuildDocument(const std::vector<BuiltSearch>& searches,
                          const std::map<std::string, std::string>& credentials, const std::string& today) {
    std::string out = "<?xml version=\"1.0\"?>\n<Ricerche>";
    // Searches keep their input order within each list. A list element is opened only when at
    // least one search belongs to it.
    for (const int list : {CORVANO_FAST, CORVANO_SLOW}) {
        bool open = false;
        for (const BuiltSearch& s : searches) {
            if (s.list != list) continue;
            if (!open) out += list == CORVANO_FAST ? "<Fast>" : "<Slow>";
            open = true;
            out += "<Ricerca";
            // md5 is written as an attribute of Ricerca, not as a group.
            if (const auto md5 = s.fields.find("md5"); md5 != s.fields.end())
                out += " md5=\"" + Escape(md5->second, true) + "\"";
            out += ">";
            for (const Group& g : Layout()) {
                const std::string group = g.name;
                if (g.members.empty()) {
                    auto at = s.fields.find(group);
                    std::string value = at != s.fields.end() ? at->second : std::string();
                    // Text groups are written only when their field exists, except DataRichiesta,
                    // which falls back to today.
                    if (group == "DataRichiesta" && at == s.fields.end()) value = today;
                    if (at == s.fields.end() && group != "DataRichiesta") continue;
                    out += "<" + group + ">" + Escape(value, false) + "</" + group + ">";
                    continue;
                }
                std::string inner;
                bool any = false;
                for (const char* m : g.members) {
                    const std::string key = group + "." + m;
                    auto at = s.fields.find(key);
                    const std::string* value = at != s.fields.end() ? &at->second : nullptr;
                    // The search's own Credenziali fields win. The shared map only fills members
                    // the search lacks, looked up by bare member name.
                    if (value == nullptr && group == "Credenziali") {
                        const auto c = credentials.find(m);
                        if (c != credentials.end()) value = &c->second;
                    }
                    // TipoRicerca members are written even when absent, with an empty value.
                    if (value == nullptr && group != "TipoRicerca") continue;
                    any = true;
                    const std::string v = value != nullptr ? *value : std::string();
                    if (g.attributes)
                        inner += std::string(" ") + m + "=\"" + Escape(v, true) + "\"";
                    else
                        inner += std::string("<") + m + ">" + Escape(v, false) + "</" + m + ">";
                }
                // A group with no member present is left out entirely.
                if (!any) continue;
                out += g.attributes ? "<" + group + inner + "/>" : "<" + group + ">" + inner + "</" + group + ">";
            }
            out += "</Ricerca>";
        }
        if (open) out += list == CORVANO_FAST ? "</Fast>" : "</Slow>";
    }
    out += "</Ricerche>";
    return out;
}

// Uses the local date as day/month/year with a two-digit day and month and a four-digit year; its
// 10 characters fit the 16-byte buffer.
std::string TodayText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof(text), "%d/%m/%Y", &local);
    return text;
}

}  // namespace corvano::client
