/*
 * Interprets gateway and VPN service reply frames. Each Decode function first checks the frame's
 * command code with ExpectCommand, then accepts only the statuses and texts that command can
 * return. It throws MalformedReply for anything else and SendRejected for a refused SEND. A GET
 * reply's Windows-1252 text is checked, converted to UTF-8, parsed by ReadXml and turned into one
 * SearchResult per Ricerca, with Fast lists taken before Slow ones. Each result's Esito becomes
 * either a decoded success document or a parsed error code and message.
 */
#include "client/src/reply_decoder.h"

#include <charconv>
#include <stdexcept>

#include "client/src/xml_reader.h"
#include "common/text_encoding.h"

namespace corvano::client {
namespace {

// Field returns this empty string by reference for a missing name, so a missing field and an empty
// one look the same.
const std::string kNoField;

[[noreturn]] void Malformed(std::string message) { throw MalformedReply{std::move(message)}; }

std::string StatusText(const Frame& reply) { return "status " + std::to_string(reply.status); }

// Flattens one level of structure. Attributes and leaf children keep their names behind the
// prefix, and a child with attributes or children is walked once with "Name." as prefix, so <Targa
// numero="X"/> gives "Targa.numero". Structured children below that level are dropped. Esito is
// skipped because ReadSearch reads it separately.
void Collect(const XmlElement& e, const std::string& prefix, std::vector<std::pair<std::string, std::string>>& out) {
    for (const auto& a : e.attributes) out.emplace_back(prefix + a.first, a.second);
    for (const auto& c : e.children) {
        if (c->name == "Esito") continue;
        if (c->children.empty() && c->attributes.empty()) {
            out.emplace_back(prefix + c->name, c->text);
        } else if (prefix.empty()) {
            Collect(*c, c->name + ".", out);
        }
    }
}

// Only Esito stato "1" counts as success; any other value, including a missing Esito, is handled
// as a failure. ricercaXml slices source by the element's offsets, so source must be the very text
// that was parsed.
SearchResult ReadSearch(const XmlElement& r, const char* list, std::string_view source) {
    SearchResult s;
    s.list = list;
    s.id = r.Attribute("id");
    s.state = r.Attribute("stato");
    const XmlElement* tipo = r.Child("TipoRicerca");
    s.kind = tipo != nullptr ? tipo->Attribute("tipo") : std::string();
    Collect(r, "", s.fields);
    if (const XmlElement* esito = r.Child("Esito")) {
        s.esitoState = esito->Attribute("stato");
        s.esito = esito->text;
    }
    if (s.esitoState == "1") {
        s.document = ResultDocument(s.esito);
    } else {
        s.hasErrorForm = ParseErrorForm(s.esito, s.errorCode, s.errorMessage);
        if (!s.hasErrorForm) s.errorMessage = s.esito;
    }
    s.ricercaXml = std::string(source.substr(r.begin, r.end - r.begin));
    return s;
}

}  // namespace

const std::string& SearchResult::Field(std::string_view name) const {
    for (const auto& f : fields)
        if (f.first == name) return f.second;
    return kNoField;
}

// The lead byte fixes the sequence length, and C0, C1 and F5 to FF are never accepted as leads.
// The second-byte checks reject overlong three- and four-byte forms, surrogates (ED A0 80 is
// U+D800) and code points above U+10FFFF (F4 90 and up).
bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        const std::size_t n = b0 < 0x80 ? 1 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3
                              : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        if (n == 3) {
            const auto b1 = static_cast<unsigned char>(s[i + 1]);
            if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0)) return false;
        } else if (n == 4) {
            const auto b1 = static_cast<unsigned char>(s[i + 1]);
            if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90)) return false;
        }
        i += n;
    }
    return true;
}

bool IsRequestId(std::string_view s) {
    // 38 characters means two braces around 36. Indices count from the opening brace, so the
    // dashes sit at 9, 14, 19 and 24.
    if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const char c = s[i];
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

void ExpectPlainText(std::string_view what, std::string_view text, bool xml) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // NUL is refused in every mode; only the xml mode also refuses the other C0 controls.
        if (b == 0) Malformed(std::string(what) + " holds a NUL byte");
        if (xml && b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            Malformed(std::string(what) + " holds a control character XML does not allow");
    }
}

void ExpectCommand(const Frame& reply, uint8_t command) {
    if (reply.command != command)
        Malformed("the reply is for command " + std::to_string(reply.command) + ", not " + std::to_string(command));
}

void DecodeTest(const Frame& reply) {
    ExpectCommand(reply, kTest);
    if (reply.status != kDone || reply.text != kTestReply)
        Malformed("TEST was answered with " + StatusText(reply) + " and an unexpected text");
}

std::string DecodeSend(const Frame& reply) {
    ExpectCommand(reply, kSend);
    // The refusal text may come wrapped as <xml>...</xml>; the wrapper is removed only when both
    // ends are present.
    if (reply.status == kNotPresent) {
        ExpectPlainText("the SEND reply", reply.text, false);
        std::string reason = Win1252ToUtf8(reply.text);
        constexpr std::string_view open = "<xml>", close = "</xml>";
        if (reason.starts_with(open) && reason.ends_with(close))
            reason = reason.substr(open.size(), reason.size() - open.size() - close.size());
        throw SendRejected{reason};
    }
    if (reply.status != kDone) Malformed("SEND was answered with " + StatusText(reply));
    // An empty text passes, which is the case of a document with no searches.
    if (!reply.text.empty() && !IsRequestId(reply.text)) Malformed("SEND was answered with no request identifier");
    return reply.text;
}

Lookup DecodeCheck(const Frame& reply) {
    ExpectCommand(reply, kCheck);
    switch (reply.status) {
        case kDone: return Lookup::Ready;
        case kPending: return Lookup::Pending;
        case kNotPresent: return Lookup::NotPresent;
        // Malformed never returns, so no value is needed after the switch.
        default: Malformed("CHECK was answered with " + StatusText(reply));
    }
}

Lookup DecodeGet(const Frame& reply, std::vector<SearchResult>& results) {
    ExpectCommand(reply, kGet);
    switch (reply.status) {
        case kPending: return Lookup::Pending;
        case kNotPresent: return Lookup::NotPresent;
        case kDone:
            // results is replaced only for Done; Pending and NotPresent leave it untouched.
            results = ReadGetReplyText(reply.text);
            if (results.size() != 1)
                Malformed("the GET reply holds " + std::to_string(results.size()) + " searches, not one");
            return Lookup::Ready;
        default: Malformed("GET was answered with " + StatusText(reply));
    }
}

void DecodeDelete(const Frame& reply, std::string_view requestText) {
    ExpectCommand(reply, kDelete);
    if (reply.status != kDone) Malformed("DELETE was answered with " + StatusText(reply));
    // The size check together with both end checks forces an exact match: the request text
    // followed by kDeleteSuffix, with nothing between.
    if (reply.text.size() != requestText.size() + kDeleteSuffix.size() || !reply.text.starts_with(requestText) ||
        !reply.text.ends_with(kDeleteSuffix))
        Malformed("DELETE was answered with an unexpected text");
}

void DecodeVpnTest(const Frame& reply) {
    ExpectCommand(reply, kVpnTest);
    if (reply.status != kDone || reply.text != kTestReply)
        Malformed("TEST was answered with " + StatusText(reply) + " and an unexpected text");
}

int DecodeVpnConnect(const Frame& reply, std::string& text) {
    ExpectCommand(reply, kVpnConnect);
    // Both statuses are valid outcomes, and the caller tells them apart by the returned status.
    if (reply.status != kDone && reply.status != kNotPresent) Malformed("CONNECT was answered with " + StatusText(reply));
    ExpectPlainText("the CONNECT reply", reply.text, false);
    text = Win1252ToUtf8(reply.text);
    return reply.status;
}

void DecodeVpnStop(const Frame& reply) {
    ExpectCommand(reply, kVpnStop);
    if (reply.status != kDone) Malformed("STOP was answered with " + StatusText(reply));
}

std::vector<SearchResult> ReadGetReplyText(std::string_view windows1252) {
    // The check runs on the raw bytes before conversion, so control characters are refused before
    // ReadXml sees them.
    ExpectPlainText("the GET reply", windows1252, true);
    const std::string text = Win1252ToUtf8(windows1252);
    std::unique_ptr<XmlElement> root;
    try {
        root = ReadXml(text);
    } catch (const std::runtime_error& e) {
        Malformed(std::string("the GET reply is not XML: ") + e.what());
    }
    if (root->name != "Ricerche") Malformed("the GET reply is not a Ricerche document");
    std::vector<SearchResult> results;
    // Every Fast element's searches come before any Slow ones, whatever the document order. Other
    // children of the root, and children of a list that are not Ricerca, are ignored.
    for (const char* list : {"Fast", "Slow"}) {
        for (const auto& l : root->children) {
            if (l->name != list) continue;
            for (const auto& r : l->children)
                if (r->name == "Ricerca") results.push_back(ReadSearch(*r, list, text));
        }
    }
    return results;
}

std::string ResultDocument(std::string_view esitoUtf8) {
    std::string doc(esitoUtf8);
    const std::string bytes = Utf8ToWin1252(esitoUtf8);
    // The round trip is exact only when every character maps back to a byte. When those bytes are
    // also valid UTF-8, the text was UTF-8 read as single bytes: "Ã©" (U+00C3 U+00A9) becomes C3
    // A9, which is "é".
    if (Win1252ToUtf8(bytes) == esitoUtf8 && IsValidUtf8(bytes)) doc = bytes;
    // The declaration of the re-serialized and single-byte forms names
    // ISO-8859-1; the text handed out is UTF-8.
    if (doc.starts_with("<?xml")) {
        const auto end = doc.find("?>");
        const auto enc = doc.find("encoding=", 0);
        // The encoding is looked for only before "?>". The test enc+10 < end leaves room for a
        // quote and at least one byte of value.
        if (end != std::string::npos && enc != std::string::npos && enc < end && enc + 10 < end) {
            const char quote = doc[enc + 9];
            const auto close = doc.find(quote, enc + 10);
            // Only the value between the quotes is replaced, so encoding="ISO-8859-1" becomes
            // encoding="UTF-8".
            if ((quote == '"' || quote == '\'') && close != std::string::npos && close < end)
                doc.replace(enc + 10, close - enc - 10, "UTF-8");
        }
    }
    return doc;
}

bool ParseErrorForm(std::string_view esito, long& code, std::string& message) {
    constexpr std::string_view open = "<![CDATA[", close = "]]>";
    // The size check keeps the prefix and the suffix from overlapping.
    if (esito.size() < open.size() + close.size() || !esito.starts_with(open) || !esito.ends_with(close))
        return false;
    const std::string_view inner = esito.substr(open.size(), esito.size() - open.size() - close.size());
    const auto sep = inner.find(" - ");
    if (sep == std::string_view::npos) return false;
    const std::string_view digits = inner.substr(0, sep);
    long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole part before " - " must parse, so "<![CDATA[404 - Not found]]>" gives code 404 and
    // message "Not found". On false, code and message are left as they were.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return false;
    code = value;
    message = std::string(inner.substr(sep + 3));
    return true;
}

}  // namespace corvano::client
