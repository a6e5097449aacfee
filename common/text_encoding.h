#pragma once
// Conversions between the single-byte code pages the clients and the registry
// speak (Windows-1252, ISO-8859-1) and UTF-8, the form every string takes
// inside the program (it is pugixml's native form).
#include <string>
#include <string_view>

namespace corvano {

// What to do with a character that the target single-byte code page cannot hold.
enum class Unmappable {
    CharRef,       // write it as a numeric character reference "&#NNN;" (XML text); U+FFFE and
                   // U+FFFF, which XML does not allow, are left out
    Replace,       // write "?" (plain text: log lines, arguments to the VPN bridge)
};

std::string Win1252ToUtf8(std::string_view bytes);
std::string Latin1ToUtf8(std::string_view bytes);
std::string Utf8ToWin1252(std::string_view utf8, Unmappable how = Unmappable::Replace);
std::string Utf8ToLatin1(std::string_view utf8, Unmappable how = Unmappable::Replace);

// True when every code point of the UTF-8 text is in 0..0x7F.
bool IsAscii(std::string_view text);

// Appends one code point (at most U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace corvano
