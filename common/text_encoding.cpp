/*
 * Converts text between UTF-8 and the two single-byte code pages, one byte or code point at a
 * time. Decoding to UTF-8 maps each byte to a code point, using kWin1252High for Windows-1252
 * bytes 0x80..0x9F, and writes it with AppendUtf8. Encoding walks the UTF-8 with NextCodePoint and
 * hands each code point to a per-page lookup inside FromUtf8, which decides what an unmappable one
 * becomes. Windows-1252's unassigned bytes leave as their C1 code points and encode back to the
 * same bytes, so every byte survives a round trip.
 */
#include "common/text_encoding.h"

#include <array>
#include <cstdint>

namespace corvano {
namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr std::array<char32_t, 32> kWin1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one code point at text[i], advancing i. Malformed sequences yield
// U+FFFD and consume one byte, so decoding always makes progress.
char32_t NextCodePoint(std::string_view text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // cont(k) gives the 6 payload bits of the k-th following byte, or -1 when that byte is past
    // the end or is not a 10xxxxxx continuation byte.
    auto cont = [&](size_t k) -> int {
        if (i + k >= text.size()) return -1;
        const auto b = static_cast<unsigned char>(text[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) { ++i; return b0; }
    // Lead bytes 0xC0 and 0xC1 could only encode values below 0x80, which have a one-byte form, so
    // they are refused; C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
    if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2) {
        const int c1 = cont(1);
        if (c1 >= 0) { i += 2; return ((b0 & 0x1F) << 6) | c1; }
    } else if ((b0 & 0xF0) == 0xE0) {
        const int c1 = cont(1), c2 = cont(2);
        if (c1 >= 0 && c2 >= 0) {
            const char32_t cp = ((b0 & 0x0F) << 12) | (c1 << 6) | c2;
            // Three-byte forms below U+0800 are overlong and U+D800..U+DFFF are surrogates, so
            // both fall through to U+FFFD.
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) { i += 3; return cp; }
        }
    } else if ((b0 & 0xF8) == 0xF0) {
        const int c1 = cont(1), c2 = cont(2), c3 = cont(3);
        if (c1 >= 0 && c2 >= 0 && c3 >= 0) {
            const char32_t cp = ((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
            // Overlong four-byte forms and values above U+10FFFF (leads 0xF5..0xF7) are refused
            // the same way.
            if (cp >= 0x10000 && cp <= 0x10FFFF) { i += 4; return cp; }
        }
    }
    // Only the lead byte is consumed, so a truncated "\xE2\x82" at the end yields two U+FFFD, one
    // per byte.
    ++i;
    return 0xFFFD;
}

int Win1252ByteFor(char32_t cp) {
    // Code points below 0x80 and in 0xA0..0xFF equal their byte; only 0x80..0x9F need the table
    // search.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (size_t k = 0; k < kWin1252High.size(); ++k)
        if (kWin1252High[k] != 0 && kWin1252High[k] == cp) return static_cast<int>(0x80 + k);
    return -1;
}

int Latin1ByteFor(char32_t cp) { return cp <= 0xFF ? static_cast<int>(cp) : -1; }

template <typename ByteFor>
std::string FromUtf8(std::string_view utf8, Unmappable how, ByteFor byteFor) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, i);
        // With CharRef, U+4E2D, which neither page holds, becomes "&#20013;", and a malformed
        // byte, decoded as U+FFFD, becomes "&#65533;"; with Replace each of them becomes one "?".
        const int b = byteFor(cp);
        if (b >= 0) {
            out += static_cast<char>(b);
        } else if (how == Unmappable::CharRef) {
            // U+FFFE and U+FFFF are not XML characters: no reference may name them.
            if (cp != 0xFFFE && cp != 0xFFFF) out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
        } else {
            out += '?';
        }
    }
    return out;
}

}  // namespace

// The branch is chosen by range alone, so the caller keeps code points within U+10FFFF; 0xE9 gives
// C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Win1252ToUtf8(std::string_view bytes) {
    std::string out;
    // The reserve is only an estimate: bytes 0x80..0xFF grow to two or three UTF-8 bytes, and the
    // string reallocates when it needs more.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F) {
            const char32_t cp = kWin1252High[b - 0x80];
            // Unassigned bytes keep their C1 control code point, so they round-trip.
            AppendUtf8(out, cp != 0 ? cp : b);
        } else {
            AppendUtf8(out, b);
        }
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    // Every Latin-1 byte is its own code point, so no table is needed.
    for (const char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string Utf8ToWin1252(std::string_view utf8, Unmappable how) {
    // The lambda undoes Win1252ToUtf8's handling of unassigned bytes, so exactly those five C1
    // code points encode back to the bytes they came from; every other C1 code point stays
    // unmappable.
    return FromUtf8(utf8, how, [](char32_t cp) {
        const int b = Win1252ByteFor(cp);
        // The five unassigned bytes travel as their C1 code points (see Win1252ToUtf8).
        if (b < 0 && (cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D))
            return static_cast<int>(cp);
        return b;
    });
}

std::string Utf8ToLatin1(std::string_view utf8, Unmappable how) {
    return FromUtf8(utf8, how, Latin1ByteFor);
}

bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace corvano
