/*
 * Runs expat over text already converted to UTF-8 and reports its first error with a byte offset,
 * or stops quietly at a document type declaration. The parser is created for each call and freed
 * on every exit, thrown ones included, by ParserFree.
 */
#include "gateway/documents/xml_well_formed.h"

#include <expat.h>

#include <algorithm>
#include <new>

namespace corvano {
namespace {

struct ParserFree {
    XML_Parser parser;
    ~ParserFree() { XML_ParserFree(parser); }
};

void XMLCALL StopAtDoctype(void* parser, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    XML_StopParser(static_cast<XML_Parser>(parser), XML_FALSE);
}

}  // namespace

std::optional<WellFormednessError> FirstWellFormednessError(std::string_view utf8) {
    // The encoding given here overrides the declaration's: the text has been
    // converted to UTF-8 already.
    const XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr) throw std::bad_alloc();
    const ParserFree freed{parser};
    // The handler receives the parser itself as user data so it can stop it. A stop that is not
    // resumable makes XML_Parse report XML_ERROR_ABORTED.
    XML_SetUserData(parser, parser);
    XML_SetStartDoctypeDeclHandler(parser, &StopAtDoctype);
    // Pieces an int can count.
    constexpr std::size_t kPiece = std::size_t{1} << 24;
    std::size_t at = 0;
    for (;;) {
        // A 40 MiB text goes as pieces of 16, 16 and 8 MiB, and only the last is marked final. An
        // empty text is one final call of zero bytes.
        const std::size_t n = std::min(kPiece, utf8.size() - at);
        const bool last = at + n == utf8.size();
        const XML_Status status =
            XML_Parse(parser, utf8.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        if (status == XML_STATUS_SUSPENDED) return std::nullopt;
        if (status == XML_STATUS_ERROR) {
            if (XML_GetErrorCode(parser) == XML_ERROR_ABORTED) return std::nullopt;  // at a DOCTYPE
            const XML_Index index = XML_GetCurrentByteIndex(parser);
            return WellFormednessError{XML_ErrorString(XML_GetErrorCode(parser)),
                                       index < 0 ? std::size_t{0} : static_cast<std::size_t>(index)};
        }
        at += n;
        if (last) return std::nullopt;
    }
}

}  // namespace corvano
