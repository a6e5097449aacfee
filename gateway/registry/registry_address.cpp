/*
 * Checks a registry URL written by hand against libcurl's own reading of it and against a list of
 * allowed prefixes. Parse refuses anything whose written form and libcurl's reading could differ:
 * odd host forms, credentials, fragments, encoded separators. It keeps the scheme, lowercase host,
 * port, decoded path segments and flags about how the path was written. Under compares two parsed
 * addresses segment by segment, and AllowedRegistryAddress admits an address under any configured
 * entry. Every refusal goes through Refuse, which quotes the address with credentials masked.
 */
#include "gateway/registry/registry_address.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "common/value_helpers.h"

namespace corvano {

namespace {

struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// The address as it may be quoted in a log line or an outcome: bytes other
// than printable ASCII as "\xNN", and any user-info hidden (it may be a password).
std::string Shown(std::string_view testo) {
    std::string visibile(testo);
    const std::size_t inizio = visibile.find("://");
    if (inizio != std::string::npos) {
        const std::size_t fine = std::min(visibile.find_first_of("/?#", inizio + 3), visibile.size());
        const std::size_t chiocciola = visibile.rfind('@', fine == 0 ? 0 : fine - 1);
        if (chiocciola != std::string::npos && chiocciola >= inizio + 3)
            visibile.replace(inizio + 3, chiocciola - (inizio + 3), "***");
    }
    std::string out;
    for (const unsigned char c : visibile) {
        // Tab, DEL and non-ASCII bytes are escaped: a byte E9 appears as "\xE9".
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

[[noreturn]] void Refuse(std::string_view motivo, std::string_view testo) {
    throw RegistryAddressRefused(std::string(motivo), Shown(testo));
}

std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* valore = nullptr;
    if (curl_url_get(url, part, &valore, flags) != CURLUE_OK) return std::nullopt;
    std::unique_ptr<char, TextDeleter> testo(valore);
    // The copy is made before `testo` frees libcurl's string at return. A missing part, or any
    // other error from libcurl, gives nullopt.
    return std::string(valore ? valore : "");
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecoded(std::string_view testo) {
    std::string out;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] != '%') {
            out += testo[i];
            continue;
        }
        // Both hex digits must follow the '%': "a%2Fb" decodes to "a/b", while "%4" at the end or
        // "%zz" gives nullopt.
        if (i + 2 >= testo.size()) return std::nullopt;
        const int alto = HexValue(testo[i + 1]), basso = HexValue(testo[i + 2]);
        if (alto < 0 || basso < 0) return std::nullopt;
        out += static_cast<char>(alto * 16 + basso);
        i += 2;
    }
    return out;
}

// Four decimal numbers of 0 to 255, without leading zeros.
bool IsDottedQuad(std::string_view host) {
    int parti = 0;
    std::size_t inizio = 0;
    while (inizio <= host.size()) {
        const std::size_t fine = std::min(host.find('.', inizio), host.size());
        const std::string_view parte = host.substr(inizio, fine - inizio);
        if (parte.empty() || parte.size() > 3 || (parte.size() > 1 && parte[0] == '0')) return false;
        if (!std::all_of(parte.begin(), parte.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        if (std::stoi(std::string(parte)) > 255) return false;
        ++parti;
        inizio = fine + 1;
    }
    return parti == 4;
}

// The host as written (between "://" and the port or path): the rules of
// registry_address.h; returns the host to compare.
std::string CheckedHost(std::string_view scritto, std::string_view letto, std::string_view testo) {
    if (scritto.empty()) Refuse("host mancante", testo);
    // A bracketed host is accepted by its characters alone, and libcurl's reading of it is
    // returned lowercased.
    if (scritto.front() == '[') {
        if (scritto.back() != ']' ||
            !std::all_of(scritto.begin() + 1, scritto.end() - 1,
                         [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
            Refuse("indirizzo IPv6 scritto in una forma non ammessa: " + std::string(scritto), testo);
        return AsciiLower(letto);
    }
    if (!std::all_of(scritto.begin(), scritto.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; }))
        Refuse("host scritto in una forma non ammessa: " + std::string(scritto), testo);
    // libcurl rewrites IPv4 numbers in other forms (2130706433, 0x7f.1): it
    // would connect to a host other than the one written.
    if (AsciiLower(scritto) != AsciiLower(letto))
        Refuse("host scritto in una forma che verrebbe letta come " + std::string(letto) + ": " +
                   std::string(scritto),
               testo);
    std::string host = AsciiLower(scritto);
    // One trailing dot is dropped, so "reg.local." compares as "reg.local". A host of "." or
    // "a..b" leaves an empty label.
    const bool puntoFinale = host.back() == '.';
    if (puntoFinale) host.pop_back();
    if (host.empty() || host.front() == '.' || host.find("..") != std::string::npos)
        Refuse("host con un'etichetta vuota: " + std::string(scritto), testo);
    const std::size_t ultimo = host.rfind('.');
    const char iniziale = host[ultimo == std::string::npos ? 0 : ultimo + 1];
    // A last label starting with a digit marks a numeric host. So "9lab.local" passes, but
    // "host.9lab" and "127.0.0.1." are refused.
    if (iniziale >= '0' && iniziale <= '9' && (puntoFinale || !IsDottedQuad(host)))
        Refuse("un host numerico va scritto come quattro numeri decimali (127.0.0.1): " + std::string(scritto),
               testo);
    return host;
}

}  // namespace

RegistryAddressRefused::RegistryAddressRefused(std::string motivo, std::string indirizzo)
    : std::runtime_error("Indirizzo del registro non ammesso (" + motivo + "): " + indirizzo),
      motivo_(std::move(motivo)),
      indirizzo_(std::move(indirizzo)) {}

RegistryAddress RegistryAddress::Parse(std::string_view testo) {
    if (testo.empty()) Refuse("indirizzo vuoto", testo);
    for (const unsigned char c : testo) {
        // Refuses space, control characters, DEL and every byte above 0x7E before libcurl sees the
        // text.
        if (c <= 0x20 || c >= 0x7f)
            Refuse("spazi, caratteri di controllo o caratteri non ASCII", testo);
        if (c == '\\') Refuse("barra rovesciata", testo);
    }
    if (AsciiLower(testo).find("%00") != std::string::npos) Refuse("%00", testo);

    RegistryAddress indirizzo;
    indirizzo.handle_.reset(curl_url());
    if (!indirizzo.handle_) throw std::bad_alloc();
    CURLU* url = indirizzo.handle_.get();
    const std::string copia(testo);
    if (const CURLUcode esito = curl_url_set(url, CURLUPART_URL, copia.c_str(), 0); esito != CURLUE_OK)
        Refuse(std::string("non leggibile come indirizzo: ") + curl_url_strerror(esito), testo);

    indirizzo.scheme_ = AsciiLower(Part(url, CURLUPART_SCHEME).value_or(""));
    if (indirizzo.scheme_ != "http" && indirizzo.scheme_ != "https") Refuse("schema diverso da http e https", testo);
    const std::size_t separatore = testo.find("://");
    // Requires the text itself to begin with the scheme followed by "://", so other forms libcurl
    // might accept are refused.
    if (separatore == std::string_view::npos || AsciiLower(testo.substr(0, separatore)) != indirizzo.scheme_)
        Refuse("non nella forma http(s)://host/percorso", testo);

    const std::string_view autorita =
        testo.substr(separatore + 3, testo.find_first_of("/?#", separatore + 3) - (separatore + 3));
    if (autorita.find('@') != std::string_view::npos || Part(url, CURLUPART_USER) ||
        Part(url, CURLUPART_PASSWORD) || Part(url, CURLUPART_OPTIONS))
        Refuse("contiene credenziali prima di @", testo);
    if (Part(url, CURLUPART_ZONEID)) Refuse("indirizzo IPv6 con zona", testo);
    if (Part(url, CURLUPART_FRAGMENT)) Refuse("frammento (#)", testo);

    std::string_view hostScritto = autorita;
    if (!autorita.empty() && autorita.front() == '[') {
        const std::size_t chiusa = autorita.find(']');
        hostScritto = autorita.substr(0, chiusa == std::string_view::npos ? autorita.size() : chiusa + 1);
    } else {
        // "[::1]:80" keeps "[::1]", and "h:8443" keeps "h".
        hostScritto = autorita.substr(0, autorita.find(':'));
    }
    indirizzo.host_ = CheckedHost(hostScritto, Part(url, CURLUPART_HOST).value_or(""), testo);
    // Recorded so that a prefix without a written port admits any port in Under.
    indirizzo.portWritten_ = autorita.substr(hostScritto.size()).starts_with(':');

    const std::string porta = Part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    try {
        indirizzo.port_ = static_cast<unsigned>(std::stoul(porta));
    } catch (const std::exception&) {
        Refuse("porta non leggibile", testo);
    }

    // Dot segments as written (libcurl has already removed them).
    const std::size_t inizioPercorso = separatore + 3 + autorita.size();
    const std::string_view percorsoScritto =
        testo.substr(inizioPercorso, testo.find_first_of("?#", inizioPercorso) - inizioPercorso);
    for (std::size_t inizio = 0; inizio < percorsoScritto.size();) {
        const std::size_t fine = std::min(percorsoScritto.find('/', inizio), percorsoScritto.size());
        const std::string_view segmento = percorsoScritto.substr(inizio, fine - inizio);
        if (segmento == "." || segmento == "..") indirizzo.dotSegments_ = true;
        inizio = fine + 1;
    }

    const std::string percorso = Part(url, CURLUPART_PATH).value_or("/");
    // Each segment of libcurl's path is percent-decoded. A segment decoding to ".." (from
    // "%2e%2e"), or containing '/' (from "a%2Fb"), is refused.
    for (std::size_t inizio = percorso.starts_with('/') ? 1 : 0; inizio <= percorso.size();) {
        const std::size_t fine = std::min(percorso.find('/', inizio), percorso.size());
        const std::optional<std::string> segmento = PercentDecoded(std::string_view(percorso).substr(inizio, fine - inizio));
        if (!segmento) Refuse("sequenza % non valida nel percorso", testo);
        if (*segmento == "." || *segmento == ".." ||
            std::any_of(segmento->begin(), segmento->end(), [](unsigned char c) {
                return c == '/' || c == '\\' || c < 0x20 || c == 0x7f;
            }))
            Refuse("segmento del percorso codificato in una forma non ammessa", testo);
        indirizzo.segments_.push_back(*segmento);
        inizio = fine + 1;
    }
    // The path "/ws/" splits as {"ws", ""} and "/" as {""}, and the trailing empty segment is
    // dropped. openEnded_ marks "/ws", with no final slash, as a text prefix.
    if (!indirizzo.segments_.empty() && indirizzo.segments_.back().empty()) indirizzo.segments_.pop_back();
    indirizzo.openEnded_ = !indirizzo.segments_.empty() && !percorso.ends_with('/');
    indirizzo.hasQuery_ = Part(url, CURLUPART_QUERY).has_value();
    indirizzo.url_ = Part(url, CURLUPART_URL).value_or("");
    return indirizzo;
}

bool RegistryAddress::Under(const RegistryAddress& prefisso) const {
    if (scheme_ != prefisso.scheme_ || host_ != prefisso.host_) return false;
    if (prefisso.portWritten_ && port_ != prefisso.port_) return false;
    const std::vector<std::string>& voce = prefisso.segments_;
    if (segments_.size() < voce.size()) return false;
    for (std::size_t i = 0; i < voce.size(); ++i) {
        const std::string mio = AsciiLower(segments_[i]), suo = AsciiLower(voce[i]);
        // An entry whose path does not end in "/" was a text prefix: its last
        // segment may begin a longer one ("/ws" admits "/ws2/"), unless dot
        // segments brought the address there.
        const bool apertoInFondo = i + 1 == voce.size() && prefisso.openEnded_ && !dotSegments_;
        if (apertoInFondo ? !mio.starts_with(suo) : mio != suo) return false;
    }
    return true;
}

// Turns any refusal into a runtime_error naming the configuration entry; the Address() quoted
// there is already masked.
RegistryAddress AllowedRegistryPrefix(std::string_view voce) {
    try {
        RegistryAddress prefisso = RegistryAddress::Parse(voce);
        if (prefisso.HasQuery()) Refuse("parte ?... in una voce dell'elenco", voce);
        return prefisso;
    } catch (const RegistryAddressRefused& e) {
        throw std::runtime_error("VrexWsService.ini: la voce \"" + e.Address() +
                                 "\" di IndirizziRegistroAmmessi non è un indirizzo valido (" + e.Reason() + ")");
    }
}

RegistryAddress AllowedRegistryAddress(const std::vector<std::string>& ammessi, std::string_view indirizzo) {
    RegistryAddress letto = RegistryAddress::Parse(indirizzo);
    // An empty list admits every address Parse accepts. Otherwise, entries are parsed in order on
    // each call, stopping at the first that admits the address, so an invalid entry throws only
    // when it is reached.
    if (ammessi.empty()) return letto;
    for (const std::string& voce : ammessi)
        if (letto.Under(AllowedRegistryPrefix(voce))) return letto;
    Refuse("IndirizziRegistroAmmessi in VrexWsService.ini", indirizzo);
}

}  // namespace corvano
