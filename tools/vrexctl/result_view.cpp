#include "tools/vrexctl/result_view.h"

#include <pugixml.hpp>

#include <charconv>
#include <sstream>
#include <stdexcept>

#include "common/json_text.h"
#include "common/text_encoding.h"

namespace corvano::vrexctl {
namespace {

std::string Attr(pugi::xml_node n, const char* name) { return n.attribute(name).value(); }

std::string Subject(pugi::xml_node r) {
    const std::string kind = Attr(r.child("TipoRicerca"), "tipo");
    const pugi::xml_node targa = r.child("Targa");
    const pugi::xml_node telaio = r.child("Telaio");
    const pugi::xml_node pf = r.child("AnagraficaFisica");
    const pugi::xml_node pg = r.child("AnagraficaGiuridica");
    if (kind == "L") return "Telaio " + Attr(telaio, "tipo") + " " + Attr(telaio, "numero");
    if (kind == "F") return "Persona " + Attr(pf, "Cognome") + " " + Attr(pf, "Nome");
    if (kind == "G") return "Ditta " + Attr(pg, "Denominazione");
    if (kind == "T" || kind == "A" || kind == "R" || kind == "D") {
        std::string s = "Targa " + Attr(targa, "tipo") + " " + Attr(targa, "numero");
        const std::string country = Attr(targa, "stato");
        if (!country.empty() && country != "I") s += " (" + country + ")";
        return s;
    }
    // The gateway empties the new passwords once the change has run, so an
    // empty group still names the change it asked for.
    if (*r.child("CambioPassword").child_value("nuovaPassword") != '\0') return "Cambio password";
    if (r.child("CambioPasswordVpn")) return "Cambio password VPN";
    if (r.child("CambioPassword")) return "Cambio password";
    return "";
}

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t n = b0 < 0x80 ? 1 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3
                                      : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::vector<SearchResult> ReadGetReply(std::string_view replyUtf8) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(replyUtf8.data(), replyUtf8.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) throw std::runtime_error(std::string("the reply is not XML: ") + parsed.description());
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "Ricerche")
        throw std::runtime_error("the reply is not a Ricerche document");
    std::vector<SearchResult> results;
    for (const char* list : {"Fast", "Slow"}) {
        for (pugi::xml_node r : root.child(list).children("Ricerca")) {
            SearchResult s;
            s.list = list;
            s.id = Attr(r, "id");
            s.state = Attr(r, "stato");
            s.kind = Attr(r.child("TipoRicerca"), "tipo");
            s.subject = Subject(r);
            s.esitoState = Attr(r.child("Esito"), "stato");
            s.esito = r.child("Esito").text().get();
            std::ostringstream xml;
            r.print(xml, "", pugi::format_raw, pugi::encoding_utf8);
            s.ricercaXml = xml.str();
            results.push_back(std::move(s));
        }
    }
    return results;
}

std::optional<EsitoError> ParseEsitoError(std::string_view esito) {
    constexpr std::string_view open = "<![CDATA[", close = "]]>";
    if (esito.size() < open.size() + close.size() || esito.substr(0, open.size()) != open ||
        esito.substr(esito.size() - close.size()) != close)
        return std::nullopt;
    std::string_view inner = esito.substr(open.size(), esito.size() - open.size() - close.size());
    const auto sep = inner.find(" - ");
    if (sep == std::string_view::npos) return std::nullopt;
    EsitoError e;
    const std::string_view code = inner.substr(0, sep);
    const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), e.code);
    if (ec != std::errc() || end != code.data() + code.size()) return std::nullopt;
    e.message = std::string(inner.substr(sep + 3));
    return e;
}

std::string EsitoReadable(std::string_view esito) {
    const std::string bytes = Utf8ToWin1252(esito);
    if (Win1252ToUtf8(bytes) != esito || !IsValidUtf8(bytes)) return std::string(esito);
    return bytes;
}

std::optional<std::string> IndentedXml(std::string_view xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8) ||
        !doc.document_element())
        return std::nullopt;
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

void PrintSearchResult(std::ostream& out, const SearchResult& r) {
    out << r.list << " search";
    if (!r.kind.empty()) out << ", TipoRicerca " << r.kind;
    if (!r.subject.empty()) out << ", " << r.subject;
    out << ": ";
    if (r.esitoState == "1") {
        out << "Esito 1 (done)\n";
        const std::string text = EsitoReadable(r.esito);
        if (auto doc = IndentedXml(text))
            out << *doc;
        else
            out << text << "\n";
    } else if (const auto err = ParseEsitoError(r.esito)) {
        out << "Esito " << r.esitoState << " (failed)\n  code " << err->code << ": " << err->message << "\n";
    } else {
        out << "Esito " << (r.esitoState.empty() ? "missing" : r.esitoState) << " (failed)\n";
        if (!r.esito.empty()) out << "  " << r.esito << "\n";
    }
}

std::string SearchResultJson(const SearchResult& r) {
    JsonObject o;
    o.Text("list", r.list).Text("id", r.id).Text("stato", r.state).Text("tipo", r.kind).Text("subject", r.subject);
    o.Text("esito_stato", r.esitoState).Text("esito", r.esito);
    const std::string readable = EsitoReadable(r.esito);
    if (IndentedXml(readable)) o.Text("document", readable);
    if (const auto err = ParseEsitoError(r.esito)) o.Number("error_code", err->code).Text("error_message", err->message);
    o.Text("ricerca", r.ricercaXml);
    return o.str();
}

}  // namespace corvano::vrexctl
