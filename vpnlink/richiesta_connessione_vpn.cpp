#include "vpnlink/richiesta_connessione_vpn.h"

#include <cstring>

#include "common/text_encoding.h"
#include "common/xml_element_text.h"

namespace corvano {

TXMLRichiestaConnessioneVpnType::TXMLRichiestaConnessioneVpnType(pugi::xml_node element) : element_(element) {}

pugi::xml_node TXMLRichiestaConnessioneVpnType::Child(const char* name) {
    pugi::xml_node child = element_.child(name);
    if (!child) child = element_.append_child(name);
    return child;
}

// The whole text of the element: a value with a CDATA section, or text on
// both sides of a comment, comes in several pieces, and each is part of it.
std::string TXMLRichiestaConnessioneVpnType::utenteCisco() { return ElementText(Child("utenteCisco")); }

std::string TXMLRichiestaConnessioneVpnType::passwordCisco() { return ElementText(Child("passwordCisco")); }

void TXMLRichiestaConnessioneVpnType::set_utenteCisco(std::string_view value) {
    ReplaceElementText(Child("utenteCisco"), value);
}

void TXMLRichiestaConnessioneVpnType::set_passwordCisco(std::string_view value) {
    ReplaceElementText(Child("passwordCisco"), value);
}

TXMLRichiestaConnessioneVpnType GetrichiestaConnessioneVpn(pugi::xml_document& document) {
    pugi::xml_node root = document.document_element();
    if (!root) return TXMLRichiestaConnessioneVpnType(document.append_child(kRichiestaConnessioneVpnTag));
    if (std::strcmp(root.name(), kRichiestaConnessioneVpnTag) != 0) {
        throw RichiestaConnessioneVpnRootError(std::string("elemento radice '") + root.name() +
                                               "' al posto di '" + kRichiestaConnessioneVpnTag + "'");
    }
    return TXMLRichiestaConnessioneVpnType(root);
}

void LoadRichiestaConnessioneVpn(pugi::xml_document& document, std::string_view win1252Text) {
    const std::string utf8 = Win1252ToUtf8(win1252Text);
    // The text is already decoded, so an encoding named in its declaration is
    // not applied again. parse_doctype keeps a document type declaration as a
    // node so that it is refused below rather than skipped unseen.
    const pugi::xml_parse_result result = document.load_buffer(
        utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!result) {
        throw RichiestaConnessioneVpnParseError(std::string("XML non valido: ") + result.description() +
                                                " (posizione " + std::to_string(result.offset) + ")");
    }
    // The parser is lenient where a well-formed document is not: it accepts
    // several root elements and drops text around the root.
    const auto refuse = [&document](const char* what) {
        document.reset();
        throw RichiestaConnessioneVpnParseError(std::string("XML non valido: ") + what);
    };
    int elements = 0;
    for (pugi::xml_node child = document.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_doctype) refuse("dichiarazione DOCTYPE non ammessa");
        if (child.type() == pugi::node_element) ++elements;
    }
    if (elements != 1) refuse("più di un elemento radice");
    const std::size_t first = utf8.find_first_not_of(" \t\r\n");
    const std::size_t last = utf8.find_last_not_of(" \t\r\n");
    if (first == std::string::npos || utf8[first] != '<' || utf8[last] != '>')
        refuse("testo fuori dall'elemento radice");
}

}  // namespace corvano
