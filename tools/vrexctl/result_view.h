#pragma once
// Reading a GET reply for people and scripts: each Ricerca it holds, its
// Esito state and the Esito text, with the result document indented.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvano::vrexctl {

struct SearchResult {
    std::string list;         // "Fast" or "Slow"
    std::string id;           // Ricerca id
    std::string state;        // Ricerca stato
    std::string kind;         // TipoRicerca tipo
    std::string subject;      // what was searched, in words ("Targa A AB123CD", ...)
    std::string esitoState;   // Esito stato: "1" done, "2" failed
    std::string esito;        // Esito text as the gateway wrote it
    std::string ricercaXml;   // the whole Ricerca element
};

// The searches of a GET reply (its text already converted to UTF-8). Throws
// std::runtime_error when the text is not a Ricerche document.
std::vector<SearchResult> ReadGetReply(std::string_view replyUtf8);

// The error form of a failed Esito: "<![CDATA[" CODE " - " MESSAGE "]]>".
struct EsitoError {
    long code = 0;
    std::string message;
};
std::optional<EsitoError> ParseEsitoError(std::string_view esito);

// The Esito text as it was meant: a re-serialized registry answer carries its
// UTF-8 bytes one character each (an accented letter shows as two), so when
// the text reads back to valid UTF-8 that is what is shown; any other text
// is returned as it is.
std::string EsitoReadable(std::string_view esito);

// The XML document indented by two blanks, without its declaration; nothing
// when the text is not well-formed XML.
std::optional<std::string> IndentedXml(std::string_view xml);

// One result for people: a heading line, then the indented result document,
// the error code and message, or the text as it is.
void PrintSearchResult(std::ostream& out, const SearchResult& r);

// One result as a JSON object: list, id, stato, tipo, subject, esito_stato,
// esito (the text as written), document (the readable text when it is XML),
// error_code and error_message for a failed search, ricerca (the element).
std::string SearchResultJson(const SearchResult& r);

}  // namespace corvano::vrexctl
