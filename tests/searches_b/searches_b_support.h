#pragma once
// Helpers of the person, foreign vehicle and password change tests: the
// request element a call sent, the hand-written expected requests, and
// element texts of a document.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "registry_sim.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {

// tests/fixtures/searches/OPERATION/NAME.xml
inline std::string RichiestaAttesa(std::string_view operazione, std::string_view nome) {
    const std::filesystem::path file =
        std::filesystem::path(SEARCHES_FIXTURES) / operazione / (std::string(nome) + ".xml");
    const std::string testo = ReadFile(file);
    EXPECT_FALSE(testo.empty()) << "missing fixture " << file;
    return testo;
}

inline std::string_view NomeLocale(const char* nome) {
    std::string_view n(nome);
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

inline pugi::xml_node PrimoElemento(pugi::xml_node radice, std::string_view nome) {
    return radice.find_node([&](pugi::xml_node n) {
        return n.type() == pugi::node_element && NomeLocale(n.name()) == nome;
    });
}

// The request element (first element of the SOAP body) the registry
// received, as text with the namespace declarations it needs.
inline std::string ElementoRichiesta(const sim::SeenRequest& vista) {
    pugi::xml_document busta;
    if (!busta.load_buffer(vista.body.data(), vista.body.size())) return {};
    const pugi::xml_node corpo = PrimoElemento(busta, "Body");
    const pugi::xml_node richiesta = corpo.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
    if (!richiesta) return {};
    // Carry the declarations of the envelope down, so the element stands alone.
    pugi::xml_document solo;
    pugi::xml_node copia = solo.append_copy(richiesta);
    for (pugi::xml_node n = richiesta.parent(); n && n.type() == pugi::node_element; n = n.parent()) {
        for (pugi::xml_attribute a : n.attributes()) {
            const std::string_view nome = a.name();
            if ((nome == "xmlns" || nome.starts_with("xmlns:")) && !copia.attribute(a.name()))
                copia.append_attribute(a.name()).set_value(a.value());
        }
    }
    std::ostringstream out;
    solo.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// The text of the first element named `nome` (local name); empty when absent.
inline std::string TestoElemento(std::string_view xml, std::string_view nome) {
    pugi::xml_document documento;
    if (!documento.load_buffer(xml.data(), xml.size())) return "<not XML>";
    const pugi::xml_node n = PrimoElemento(documento, nome);
    return n ? n.text().get() : std::string();
}

inline bool HaElemento(std::string_view xml, std::string_view nome) {
    pugi::xml_document documento;
    if (!documento.load_buffer(xml.data(), xml.size())) return false;
    return static_cast<bool>(PrimoElemento(documento, nome));
}

// The part of a response file from the start tag of `elemento` (with its
// prefix) to its end tag: what the registry sent as that element.
inline std::string ElementoNelFile(const std::string& file, const std::string& elemento) {
    const size_t inizio = file.find("<ns2:" + elemento);
    const std::string chiusura = "</ns2:" + elemento + ">";
    const size_t fine = file.find(chiusura);
    if (inizio == std::string::npos || fine == std::string::npos) {
        ADD_FAILURE() << "no " << elemento << " in the response file";
        return {};
    }
    return file.substr(inizio, fine + chiusura.size() - inizio);
}

}  // namespace corvano::test
