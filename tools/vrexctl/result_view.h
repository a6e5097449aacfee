#pragma once
// A collected search for people and scripts: its Esito state, the result
// document indented, or the error code and message. The reply itself is read
// by the client library (client/src/reply_decoder.h).
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "client/src/reply_decoder.h"

namespace corvano::vrexctl {

using client::SearchResult;

// What was searched, in words ("Targa A AB123CD", "Persona ROSSI MARIO", ...).
std::string Subject(const SearchResult& r);

// The XML document indented by two blanks, without its declaration; nothing
// when the text is not well-formed XML.
std::optional<std::string> IndentedXml(std::string_view xml);

// One result for people: a heading line, then the indented result document,
// the error code and message, or the text as it is. Texts of the gateway are
// written as they came: the caller makes them safe for a terminal.
void PrintSearchResult(std::ostream& out, const SearchResult& r);

// One result as a JSON object: list, id, stato, tipo, subject, esito_stato,
// esito (the text as written), document (the readable text when it is XML),
// error_code and error_message for a failed search, ricerca (the element).
std::string SearchResultJson(const SearchResult& r);

}  // namespace corvano::vrexctl
