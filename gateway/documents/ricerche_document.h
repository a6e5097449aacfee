#pragma once
// The `Ricerche` document: creation, loading of a client's text, and the
// binding of its root.
#include "gateway/documents/ricerche_binding.h"

#include <pugixml.hpp>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvano {

// Text that is not well-formed XML, or that carries a document type
// declaration (refused: no DTD and no entity of any kind is ever processed).
class XmlParseError : public std::runtime_error {
public:
    XmlParseError(std::string description, std::size_t offset);
    // What is wrong, as the parser describes it.
    const std::string& description() const { return description_; }
    // Byte offset in the text as the client sent it.
    std::size_t offset() const { return offset_; }

private:
    std::string description_;
    std::size_t offset_;
};

// Well-formed XML whose root element is not `Ricerche`.
class RicercheRootError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The memory ParseRicerche takes for `win1252Text` while it parses and checks
// it, an upper estimate from its shape (bench/parse_memory_bench.cpp measures
// it): the text in UTF-8 twice (up to twice its size in letters beyond
// ASCII), a node for each '<' and an attribute for each '='. Up to 20 bytes a
// byte for a flood of empty elements, about 5 for ordinary searches.
std::size_t ParseMemoryEstimate(std::string_view win1252Text);

class RicercheDocument {
public:
    // A document without any content; NewRicerche or ParseRicerche fill it.
    RicercheDocument();
    RicercheDocument(RicercheDocument&&) noexcept = default;
    RicercheDocument& operator=(RicercheDocument&&) noexcept = default;

    // Replaces the content with an empty `Ricerche` (XML version "1.0"), with
    // empty `Fast` and `Slow` lists when `withLists` is true.
    void NewRicerche(bool withLists = false);
    // Replaces the content with the document in `win1252Text`, a client's
    // Windows-1252 text. Throws XmlParseError or RicercheRootError and then
    // leaves the previous content untouched.
    void ParseRicerche(std::string_view win1252Text);

    // The root `Ricerche` (a null view when the document is empty).
    TXMLRicercheType GetRicerche() const;

    pugi::xml_document& document() { return *document_; }
    const pugi::xml_document& document() const { return *document_; }

private:
    // Held by pointer: views keep node references, which must survive a move.
    std::unique_ptr<pugi::xml_document> document_;
};

}  // namespace corvano
