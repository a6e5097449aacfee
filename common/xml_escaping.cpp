/*
 * Escapes text by looking each byte up in a small table of references; the three public functions
 * differ only in which references they pass.
 */
#include "common/xml_escaping.h"

namespace corvano {
namespace {

struct Reference {
    char c;
    std::string_view text;
};
constexpr Reference kAmpersand{'&', "&amp;"};
constexpr Reference kLess{'<', "&lt;"};
constexpr Reference kGreater{'>', "&gt;"};
constexpr Reference kQuote{'"', "&quot;"};
constexpr Reference kApostrophe{'\'', "&apos;"};

template <std::size_t N>
std::string Escaped(std::string_view text, const Reference (&references)[N]) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const Reference* found = nullptr;
        // Each byte gets at most one reference and the output is never rescanned, so "a<b" becomes
        // "a&lt;b" and an existing "&lt;" becomes "&amp;lt;".
        for (const Reference& r : references)
            if (r.c == c) found = &r;
        if (found != nullptr) {
            out += found->text;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string EscapeXmlText(std::string_view text) {
    static constexpr Reference kText[] = {kAmpersand, kLess, kGreater};
    return Escaped(text, kText);
}

std::string EscapeXmlAttribute(std::string_view text) {
    // '>' is legal inside an attribute value, and an apostrophe needs no reference between double
    // quotes.
    static constexpr Reference kAttribute[] = {kAmpersand, kLess, kQuote};
    return Escaped(text, kAttribute);
}

std::string EscapeXml(std::string_view text) {
    static constexpr Reference kEverywhere[] = {kAmpersand, kLess, kGreater, kQuote, kApostrophe};
    return Escaped(text, kEverywhere);
}

}  // namespace corvano
