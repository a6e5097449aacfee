/*
 * Turns a client SearchResult into text for people or into a JSON object for scripts. Subject
 * builds a short description from the result's kind code and its fields, and IndentedXml reformats
 * the result document with pugixml. PrintSearchResult and SearchResultJson both call these two
 * helpers. An Esito state of exactly "1" selects the document branch; otherwise the error form or
 * the raw esito text is used.
 */
#include "tools/vrexctl/result_view.h"

#include <pugixml.hpp>

#include <sstream>

#include "common/json_text.h"

namespace corvano::vrexctl {

std::string Subject(const SearchResult& r) {
    const std::string& kind = r.kind;
    auto f = [&](const char* name) { return r.Field(name); };
    if (kind == "L") return "Telaio " + f("Telaio.tipo") + " " + f("Telaio.numero");
    if (kind == "F") return "Persona " + f("AnagraficaFisica.Cognome") + " " + f("AnagraficaFisica.Nome");
    if (kind == "G") return "Ditta " + f("AnagraficaGiuridica.Denominazione");
    // Kinds T, A, R and D share the plate wording; any unlisted kind falls through to the
    // password-change checks, and an empty return means no subject is shown.
    if (kind == "T" || kind == "A" || kind == "R" || kind == "D") {
        std::string s = "Targa " + f("Targa.tipo") + " " + f("Targa.numero");
        const std::string country = f("Targa.stato");
        // A stato of "I" or none is left out, so only another country is appended, e.g. "Targa A
        // AB123CD (CH)".
        if (!country.empty() && country != "I") s += " (" + country + ")";
        return s;
    }
    // The gateway empties the new passwords once the change has run, so an
    // empty group still names the change it asked for.
    auto has = [&](std::string_view prefix) {
        // Matches by prefix, so a CambioPasswordVpn field also satisfies has("CambioPassword");
        // that is why the VPN test runs before the plain one.
        for (const auto& field : r.fields)
            if (field.first.starts_with(prefix)) return true;
        return false;
    };
    if (!f("CambioPassword.nuovaPassword").empty()) return "Cambio password";
    if (has("CambioPasswordVpn")) return "Cambio password VPN";
    if (has("CambioPassword")) return "Cambio password";
    return "";
}

std::optional<std::string> IndentedXml(std::string_view xml) {
    pugi::xml_document doc;
    // Rejects both a parse error and text with no root element, such as empty input, so callers
    // fall back to the raw text.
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
    const std::string subject = Subject(r);
    if (!subject.empty()) out << ", " << subject;
    out << ": ";
    if (r.esitoState == "1") {
        out << "Esito 1 (done)\n";
        // The indented text is written as pugixml saved it, while the raw fallback gets its own
        // newline.
        if (auto doc = IndentedXml(r.document))
            out << *doc;
        else
            out << r.document << "\n";
    } else if (r.hasErrorForm) {
        out << "Esito " << r.esitoState << " (failed)\n  code " << r.errorCode << ": " << r.errorMessage << "\n";
    } else {
        out << "Esito " << (r.esitoState.empty() ? "missing" : r.esitoState) << " (failed)\n";
        if (!r.esito.empty()) out << "  " << r.esito << "\n";
    }
}

std::string SearchResultJson(const SearchResult& r) {
    JsonObject o;
    o.Text("list", r.list).Text("id", r.id).Text("stato", r.state).Text("tipo", r.kind).Text("subject", Subject(r));
    o.Text("esito_stato", r.esitoState).Text("esito", r.esito);
    // The document key is present only when the text parses as XML, and it then holds the original
    // text, not the indented one.
    if (r.esitoState == "1" && IndentedXml(r.document)) o.Text("document", r.document);
    if (r.esitoState != "1" && r.hasErrorForm) o.Number("error_code", r.errorCode).Text("error_message", r.errorMessage);
    o.Text("ricerca", r.ricercaXml);
    return o.str();
}

}  // namespace corvano::vrexctl
