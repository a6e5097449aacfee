#pragma once
// The document a client sends with CONNECT: root `richiestaConnessioneVpn`
// (no namespace) with the text children `utenteCisco` and `passwordCisco`,
// in any order; anything else in it is ignored.
//
//   <richiestaConnessioneVpn>
//     <utenteCisco>mario.rossi</utenteCisco>
//     <passwordCisco>Segreta1</passwordCisco>
//   </richiestaConnessioneVpn>
#include <pugixml.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace corvano {

inline constexpr const char* kRichiestaConnessioneVpnTag = "richiestaConnessioneVpn";

// Text that is not well-formed XML (or carries a document type declaration,
// which is never processed).
class RichiestaConnessioneVpnParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Well-formed XML whose root element is not `richiestaConnessioneVpn`.
class RichiestaConnessioneVpnRootError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Typed binding of the root element. Texts are UTF-8. Reading a child that
// is missing creates it empty and gives "" (element names are case-sensitive);
// writing sets the child's text, creating it when needed.
class TXMLRichiestaConnessioneVpnType {
public:
    explicit TXMLRichiestaConnessioneVpnType(pugi::xml_node element);

    std::string utenteCisco();
    std::string passwordCisco();
    void set_utenteCisco(std::string_view value);
    void set_passwordCisco(std::string_view value);

    pugi::xml_node node() const { return element_; }

private:
    pugi::xml_node Child(const char* name);

    pugi::xml_node element_;
};

// The binding of the document's root, which must be `richiestaConnessioneVpn`
// (RichiestaConnessioneVpnRootError otherwise). A document without a root
// element gets an empty `richiestaConnessioneVpn` root.
TXMLRichiestaConnessioneVpnType GetrichiestaConnessioneVpn(pugi::xml_document& document);

// Loads a client's Windows-1252 text into `document` (replacing what it
// held). Throws RichiestaConnessioneVpnParseError.
void LoadRichiestaConnessioneVpn(pugi::xml_document& document, std::string_view win1252Text);

}  // namespace corvano
