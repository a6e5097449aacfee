/*
 * Walks UTF-8 text once, decoding one character at a time. It tracks whether it is in markup, a
 * CDATA section, a comment or a processing instruction, because that decides how a character
 * outside ISO-8859-1 can be written.
 */
#include "gateway/registry/latin1_xml_text.h"

#include <cstdint>

namespace corvano {

namespace {

// Decodes one UTF-8 sequence at `pos`; returns false (and skips one byte) for a malformed one.
bool DecodeUtf8(std::string_view text, size_t& pos, uint32_t& cp) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    size_t length = 0;
    if (lead < 0x80) { cp = lead; length = 1; }
    else if ((lead & 0xE0) == 0xC0) { cp = lead & 0x1F; length = 2; }
    else if ((lead & 0xF0) == 0xE0) { cp = lead & 0x0F; length = 3; }
    else if ((lead & 0xF8) == 0xF0) { cp = lead & 0x07; length = 4; }
    else { ++pos; return false; }
    if (pos + length > text.size()) { ++pos; return false; }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) { ++pos; return false; }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are refused. For example, C0 80 (a
    // two-byte zero) fails here and skips only C0; the lone 80 then fails as a lead byte, giving
    // two '?'.
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++pos; return false; }
    pos += length;
    return true;
}

enum class Zone { Markup, CData, Comment, Instruction };

}  // namespace

std::string Utf8ToLatin1Xml(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    Zone zone = Zone::Markup;
    size_t pos = 0;
    while (pos < utf8.size()) {
        const std::string_view rest = utf8.substr(pos);
        // Zone changes (all their delimiters are ASCII).
        if (zone == Zone::Markup) {
            // Entering a zone does not consume its opener; the opener's ASCII bytes are copied one
            // by one by the decoding below.
            if (rest.starts_with("<![CDATA[")) zone = Zone::CData;
            else if (rest.starts_with("<!--")) zone = Zone::Comment;
            else if (rest.starts_with("<?")) zone = Zone::Instruction;
        } else if ((zone == Zone::CData && rest.starts_with("]]>")) ||
                   (zone == Zone::Comment && rest.starts_with("-->")) ||
                   (zone == Zone::Instruction && rest.starts_with("?>"))) {
            // The closer is copied whole and skipped, so decoding resumes after it, back in
            // markup.
            const size_t length = zone == Zone::Instruction ? 2 : 3;
            out.append(rest.substr(0, length));
            pos += length;
            zone = Zone::Markup;
            continue;
        }
        uint32_t cp = 0;
        if (!DecodeUtf8(utf8, pos, cp)) {
            out += '?';
            continue;
        }
        // U+00E9 (C3 A9) becomes the byte E9, while U+0085 and U+0142 fall through to "&#133;" and
        // "&#322;".
        if (cp < 0x80 || cp >= 0xA0) {
            if (cp <= 0xFF) {
                out += static_cast<char>(cp);
                continue;
            }
        }
        const std::string reference = "&#" + std::to_string(cp) + ";";
        switch (zone) {
            case Zone::Markup: out += reference; break;
            // The zone stays CData, which matches the section reopened right after the reference.
            case Zone::CData: out += "]]>" + reference + "<![CDATA["; break;
            case Zone::Comment:
            case Zone::Instruction: out += '?'; break;
        }
    }
    return out;
}

}  // namespace corvano
