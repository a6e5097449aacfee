/*
 * Escapes UTF-8 text into JSON string literals and assembles objects from name/value pairs.
 * JsonString walks the text one sequence at a time with Utf8SequenceLength; JsonObject::Field
 * escapes names through JsonString but inserts values untouched.
 */
#include "common/json_text.h"

#include <cstdio>

namespace corvano {
namespace {

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    char32_t cp = 0;
    if (b0 < 0x80) return 1;
    // 0xC0 and 0xC1 are excluded because they can only start overlong two-byte forms, and leads of
    // 0xF5 and above would exceed U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    // Rejects overlong three- and four-byte forms, surrogates and code points past U+10FFFF.
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        const std::size_t n = Utf8SequenceLength(utf8, i);
        if (n == 0) {
            // Each bad byte is replaced on its own and the scan resumes at the next byte: a lead
            // byte, one continuation byte and then 'a' give two U+FFFD and then 'a'.
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(utf8.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out.push_back(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

JsonObject& JsonObject::Field(std::string_view name, std::string_view jsonValue) {
    // A comma goes before every field but the first; names are not checked for duplicates.
    if (!body_.empty()) body_ += ",";
    body_ += JsonString(name);
    body_ += ":";
    body_ += jsonValue;
    return *this;
}

}  // namespace corvano
