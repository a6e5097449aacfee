/*
 * Passes text byte by byte through a UTF-8 check, copying valid sequences and writing controls and
 * invalid bytes as visible escapes. TerminalSafe and JsonTerminalSafe differ only in how a C0
 * control or DEL is written.
 */
#include "tools/vrexctl/terminal_text.h"

#include <cstdio>

namespace corvano::vrexctl {
namespace {

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The lead-byte ranges exclude C0 and C1, which would be overlong two-byte leads, as well as
    // F5 and above.
    const std::size_t n = b0 < 0x80 ? 1 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3
                          : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    // The second-byte bounds reject overlong E0 and F0 forms, surrogates after ED, and code points
    // past U+10FFFF after F4. The clamped index avoids reading past the end when n is 1.
    const auto b1 = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0) || (b0 == 0xF0 && b1 < 0x90) ||
        (b0 == 0xF4 && b1 >= 0x90))
        return 0;
    return n;
}

std::string Escaped(const char* format, unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

template <typename Control>
std::string Filter(std::string_view text, Control control) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = SequenceLength(text, i);
        if (n == 0) {
            out += Escaped("\\x%02x", b);
            ++i;
        } else if (n == 1 && ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F)) {
            out += control(b);
            ++i;
        } else if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += Escaped("\\u%04x", static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace

std::string TerminalSafe(std::string_view utf8) {
    return Filter(utf8, [](unsigned b) { return Escaped("\\x%02x", b); });
}

std::string JsonTerminalSafe(std::string_view json) {
    return Filter(json, [](unsigned b) { return Escaped("\\u%04x", b); });
}

}  // namespace corvano::vrexctl
