/*
 * Gives the search tests string views of SOAP traffic and of the result and log files: the request
 * element a call sent, the text of a named element, the result body after its prolog, the
 * hand-written expected request and the daily log. Elements are matched by local name, so the
 * prefixes the client picks do not matter. The request element is copied into a document of its
 * own along with the namespace declarations of its ancestors. That way its prefixes still resolve
 * when it is printed alone.
 */
#include "tests/searches_a/searches_a_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include <pugixml.hpp>

#include "common/daily_log.h"
#include "gateway/registry/result_documents.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {

namespace {

// Keeps what follows the first colon, so "soap:Body" gives "Body"; a name without a colon is
// returned whole.
std::string_view NomeLocale(const char* nome) {
    std::string_view n = nome;
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Looks only at the direct element children and returns a null node when none matches.
pugi::xml_node PrimoFiglio(pugi::xml_node padre, std::string_view nome) {
    for (pugi::xml_node figlio : padre.children()) {
        if (figlio.type() == pugi::node_element && NomeLocale(figlio.name()) == nome) return figlio;
    }
    return {};
}

// Depth-first and pre-order: a child's own name is checked before its subtree, so a match in an
// earlier sibling's subtree wins over a later sibling.
pugi::xml_node Cerca(pugi::xml_node radice, std::string_view nome) {
    for (pugi::xml_node figlio : radice.children()) {
        if (figlio.type() != pugi::node_element) continue;
        if (NomeLocale(figlio.name()) == nome) return figlio;
        if (pugi::xml_node trovato = Cerca(figlio, nome)) return trovato;
    }
    return {};
}

}  // namespace

std::string RichiestaAttesa(std::string_view operazione, std::string_view nome) {
    const std::filesystem::path file =
        std::filesystem::path(SEARCHES_FIXTURES) / std::string(operazione) / (std::string(nome) + ".xml");
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    return ReadFile(file);
}

std::string ElementoRichiesta(const sim::SeenRequest& vista) {
    pugi::xml_document busta;
    if (!busta.load_buffer(vista.body.data(), vista.body.size())) return {};
    // When no Body is found, corpo is a null node, find_child on it gives a null node too, and the
    // function returns empty.
    pugi::xml_node corpo = PrimoFiglio(busta.document_element(), "Body");
    pugi::xml_node elemento = corpo.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
    if (!elemento) return {};
    // Re-rooted with the declarations in scope, so that prefixes still resolve.
    pugi::xml_document copia;
    pugi::xml_node radice = copia.append_copy(elemento);
    // Walks from Body up to the envelope. Inner declarations are copied first, and the check for
    // an existing attribute keeps the nearest one, so an outer redeclaration of the same prefix
    // never overrides it.
    for (pugi::xml_node n = elemento.parent(); n && n.type() == pugi::node_element; n = n.parent()) {
        for (pugi::xml_attribute a : n.attributes()) {
            const std::string_view nome = a.name();
            // Testing the first five characters catches both the default "xmlns" and every
            // "xmlns:prefix" declaration.
            if (nome.substr(0, 5) == "xmlns" && !radice.attribute(a.name())) radice.append_attribute(a.name()) = a.value();
        }
    }
    std::ostringstream testo;
    // Raw format adds no indentation or newlines, and no XML declaration is written.
    copia.save(testo, "", pugi::format_raw | pugi::format_no_declaration);
    return testo.str();
}

std::string TestoElemento(std::string_view xml, std::string_view nome) {
    pugi::xml_document documento;
    if (!documento.load_buffer(xml.data(), xml.size())) return {};
    // Unparsable XML and a missing element both give an empty string, because a null node's text
    // reads as empty.
    return Cerca(documento, nome).text().get();
}

std::string CorpoRisultato(const TRisultatoVrexWs& risultato) {
    const std::string prologo(kPrologoRisultato);
    // A result shorter than the prolog compares unequal as well, so it also fails the test.
    if (risultato.Risultato.compare(0, prologo.size(), prologo) != 0) {
        ADD_FAILURE() << "result without the ISO-8859-1 prolog: " << risultato.Risultato;
        return {};
    }
    return risultato.Risultato.substr(prologo.size());
}

std::string TestoLog() {
    const std::filesystem::path file = DailyLogPath();
    return std::filesystem::exists(file) ? ReadFile(file) : std::string();
}

}  // namespace corvano::test
