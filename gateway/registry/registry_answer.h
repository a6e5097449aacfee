#pragma once
// The one place where a registry answer's bytes become text a search reads.
//
// The encoding is, in this order: a byte order mark (UTF-8, UTF-16 LE/BE,
// UTF-32 LE/BE); the `encoding` of the XML declaration; the `charset` of the
// HTTP Content-Type; UTF-8. Every encoding iconv knows is read; the text is
// then UTF-8, without the byte order mark, and its declaration names UTF-8.
// The text must be well-formed XML 1.0 with well-formed namespaces: no
// character XML 1.0 forbids, raw or as a reference, and no document type
// declaration (a SOAP message has none). Whatever breaks these rules is a
// malformed answer: InvalidAnswerError, whose message says what was wrong
// (the encoding by name, or the parser's error with line and column).
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvano {

class InvalidAnswerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DecodedAnswer {
    std::string testo;     // UTF-8 XML text
    std::string codifica;  // the encoding the bytes were read in, as named
};

// Decodes and checks `bytes`. `contentType` is the HTTP Content-Type header
// (may be empty). Consumes `bytes` (its memory is reused or released).
DecodedAnswer DecodeAnswer(std::string&& bytes, std::string_view contentType);

// The charset parameter of a Content-Type header value; empty when none.
std::string CharsetOf(std::string_view contentType);

// Throws InvalidAnswerError unless `utf8` is well-formed XML 1.0 with
// well-formed namespaces and no document type declaration.
void CheckXml(std::string_view utf8);

}  // namespace corvano
