/*
 * Converts between Windows-1252 and UTF-8: bytes below 0x80 and from 0xA0 keep their value as code
 * point, while 0x80..0x9F go through a table whose zero entries mark bytes without a character;
 * the reverse direction decodes UTF-8 by hand and writes '?' for anything malformed or
 * unrepresentable.
 */
#include "tools/vpnbridge-openconnect/text_1252.h"

#include <cstdint>

namespace corvano::ocbridge {
namespace {

// Code points of 0x80..0x9F; 0 where Windows-1252 has no character.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Callers here pass only values below 0x10000, so three bytes at most suffice.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char ToByte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    // Reverse table lookup skipping zero entries; a code point in 0x80..0x9F or above 0xFFFF
    // matches nothing and gives '?'.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] != 0 && kHigh[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

std::string Utf8From1252(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p < 0x80) out += static_cast<char>(*p);
        else if (*p < 0xA0) AppendUtf8(out, kHigh[*p - 0x80] != 0 ? kHigh[*p - 0x80] : U'?');
        else AppendUtf8(out, *p);
    }
    return out;
}

std::string Cp1252FromUtf8(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Length from the lead byte's high bits (110 two, 1110 three, 11110 four); a continuation
        // byte or other lead gives 0.
        int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
            out += '?';
            ++i;
            continue;
        }
        // Keeps the lead's payload bits, e.g. C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9,
        // which ToByte keeps as byte 0xE9.
        char32_t cp = length == 1 ? c : c & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!valid) {
            out += '?';
            // Only the lead is skipped, so the following bytes are read again and each stray
            // continuation byte adds its own '?'.
            ++i;
            continue;
        }
        out += ToByte(cp);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

}  // namespace corvano::ocbridge
