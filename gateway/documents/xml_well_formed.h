#pragma once
// Whether a text is a well-formed XML document, as a conforming parser reads
// it. The document parser of the queues builds its tree from text that is
// not quite XML as well (a second root element, a reference to a character
// XML does not allow, a control character in an attribute value); this check
// refuses such text, as any other that is not well-formed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvano {

struct WellFormednessError {
    std::string description;  // what is wrong, in the parser's words
    std::size_t offset;       // byte offset in `utf8`
};

// The first error of `utf8` (UTF-8, whatever its declaration says); nothing
// when it is well-formed. A document type declaration ends the check there
// without an error: the caller refuses it on its own terms.
std::optional<WellFormednessError> FirstWellFormednessError(std::string_view utf8);

}  // namespace corvano
