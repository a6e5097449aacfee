#pragma once
// XML text as ISO-8859-1 bytes, so that a document whose prolog names
// ISO-8859-1 says the truth about its bytes.
#include <string>
#include <string_view>

namespace corvano {

// Converts UTF-8 XML text to ISO-8859-1. Characters U+00A0..U+00FF become
// their single byte; characters above U+00FF and the C1 controls
// U+0080..U+009F (whose bytes a Windows-1252 reader would take for other
// letters) become numeric character references "&#NNN;". Inside a CDATA
// section the reference is placed between two sections ("]]>&#NNN;<![CDATA["),
// so it keeps its meaning; inside comments and processing instructions, where
// no reference exists, such a character becomes "?". ASCII passes unchanged,
// so ASCII text comes out byte-identical. Malformed UTF-8 bytes become "?".
std::string Utf8ToLatin1Xml(std::string_view utf8);

}  // namespace corvano
