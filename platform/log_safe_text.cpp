#include "platform/log_safe_text.h"

#include <cstdio>

namespace corvano {

std::string LogSafeText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    char escaped[8];
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b == '\r' || b == '\n') {
            out += ' ';
        } else if ((b < 0x20 && b != '\t') || b == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
            out += escaped;
        } else if (b == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(utf8[i + 1]));
            out += escaped;
            ++i;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

}  // namespace corvano
