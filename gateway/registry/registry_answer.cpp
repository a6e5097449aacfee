/*
 * Turns a registry answer's raw bytes into checked UTF-8 XML text. DecodeAnswer picks the encoding
 * from a byte order mark, then the XML declaration, then the Content-Type charset, then UTF-8.
 * UTF-8 input is validated in place and any other encoding goes through iconv. The declaration is
 * then rewritten to name UTF-8, and CheckXml runs expat over the result. Every failure is reported
 * as InvalidAnswerError.
 */
#include "gateway/registry/registry_answer.h"

#include <expat.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>

namespace corvano {

namespace {

// Compares case-insensitively, and only texts of equal length, so "UTF-8X" never matches "UTF-8".
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool EUtf8(std::string_view nome) { return SameName(nome, "UTF-8") || SameName(nome, "UTF8"); }

// lunghezza is how many leading bytes are dropped before decoding; it is 0 when the encoding was
// only guessed from "<?", because those bytes are part of the text.
struct Bom {
    std::string_view codifica;
    size_t lunghezza = 0;
};

// The encoding a byte order mark (or, for UTF-16 without one, the first
// characters "<?") shows; an empty name when the bytes show none.
Bom BomOf(std::string_view b) {
    const auto inizia = [&](std::string_view p) { return b.substr(0, p.size()) == p; };
    using namespace std::string_view_literals;
    // The sv literals keep their embedded zero bytes; a plain const char* would end at the first
    // "\x00".
    if (inizia("\xEF\xBB\xBF"sv)) return {"UTF-8", 3};
    // UTF-32LE is tested before UTF-16LE because its mark begins with "\xFF\xFE": "FF FE 00 00"
    // would otherwise be read as UTF-16LE plus two zero bytes.
    if (inizia("\xFF\xFE\x00\x00"sv)) return {"UTF-32LE", 4};
    if (inizia("\x00\x00\xFE\xFF"sv)) return {"UTF-32BE", 4};
    if (inizia("\xFF\xFE"sv)) return {"UTF-16LE", 2};
    if (inizia("\xFE\xFF"sv)) return {"UTF-16BE", 2};
    // Without a mark, UTF-16 is recognised from "<?" written in two-byte units, so a BOM-less
    // UTF-16 answer never reaches the ASCII declaration search.
    if (inizia("<\x00?\x00"sv)) return {"UTF-16LE", 0};
    if (inizia("\x00<\x00?"sv)) return {"UTF-16BE", 0};
    return {};
}

// The XML declaration at the start of an ASCII-compatible text, "" when none.
std::string_view XmlDeclaration(std::string_view testo) {
    // "<?xml" must be followed by a blank, so a processing instruction such as "<?xml-stylesheet"
    // is not taken for a declaration.
    if (testo.substr(0, 6) != "<?xml " && testo.substr(0, 6) != "<?xml\t" && testo.substr(0, 6) != "<?xml\r" &&
        testo.substr(0, 6) != "<?xml\n")
        return {};
    const size_t fine = testo.find("?>");
    // A "?>" found beyond 1024 bytes, or none at all, counts as no declaration.
    return fine == std::string_view::npos || fine > 1024 ? std::string_view() : testo.substr(0, fine + 2);
}

// Where the value of the declaration's `encoding` starts and how long it is.
bool EncodingPosition(std::string_view dichiarazione, size_t& inizio, size_t& lunghezza) {
    // Takes the first "encoding" in the declaration; for `encoding = 'latin1'` the blanks around
    // "=" are skipped, and the result is the start of "latin1" with length 6.
    size_t at = dichiarazione.find("encoding");
    if (at == std::string_view::npos) return false;
    at += 8;
    while (at < dichiarazione.size() && std::isspace(static_cast<unsigned char>(dichiarazione[at]))) ++at;
    if (at >= dichiarazione.size() || dichiarazione[at] != '=') return false;
    ++at;
    while (at < dichiarazione.size() && std::isspace(static_cast<unsigned char>(dichiarazione[at]))) ++at;
    if (at >= dichiarazione.size() || (dichiarazione[at] != '"' && dichiarazione[at] != '\'')) return false;
    const char quote = dichiarazione[at];
    const size_t fine = dichiarazione.find(quote, at + 1);
    if (fine == std::string_view::npos) return false;
    inizio = at + 1;
    lunghezza = fine - inizio;
    return true;
}

// The offset of the first byte that is not part of valid UTF-8; npos when all are.
size_t FirstUtf8Error(std::string_view t) {
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    const size_t n = t.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) { ++i; continue; }
        size_t len = 0;
        uint32_t cp = 0;
        // The lead byte fixes the sequence length; a continuation byte (80-BF) or F8-FF in lead
        // position is an error at that offset.
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return i;
        if (i + len > n) return i;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The table is indexed by sequence length and rejects overlong forms: C0 80 decodes to 0,
        // below 0x80, so it fails. ED A0 80 (0xD800, a surrogate) and F4 90 80 80 (0x110000) also
        // fail.
        static constexpr uint32_t kMinimo[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimo[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return std::string_view::npos;
}

struct IconvCloser {
    iconv_t cd;
    ~IconvCloser() { iconv_close(cd); }
};

// Converts with iconv in one pass into a growing buffer; IconvCloser closes the descriptor on
// every exit, thrown errors included.
std::string ConvertToUtf8(std::string_view bytes, const std::string& codifica) {
    const iconv_t cd = iconv_open("UTF-8", codifica.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw InvalidAnswerError("Risposta del servizio in una codifica sconosciuta: \"" + codifica + "\"");
    IconvCloser chiuso{cd};
    std::string out;
    // Starts at one and a half times the input plus 16 bytes, which is enough for most single-byte
    // encodings in one pass.
    out.resize(bytes.size() + bytes.size() / 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t scritti = 0;
    while (true) {
        char* dest = out.data() + scritti;
        size_t outLeft = out.size() - scritti;
        const size_t esito = iconv(cd, inLeft > 0 ? &in : nullptr, &inLeft, &dest, &outLeft);
        scritti = out.size() - outLeft;
        if (esito != static_cast<size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        // The output buffer is full: it grows by half plus 64 bytes, and the conversion resumes
        // where it stopped, since in, inLeft and scritti already record the progress.
        if (errno == E2BIG) {
            out.resize(out.size() + out.size() / 2 + 64);
            continue;
        }
        // Any other failure, such as an invalid or truncated sequence, is reported at the count of
        // bytes consumed so far from the bytes passed in.
        throw InvalidAnswerError("Risposta del servizio non leggibile nella codifica \"" + codifica +
                                 "\": byte non valido alla posizione " +
                                 std::to_string(bytes.size() - inLeft));
    }
    out.resize(scritti);
    out.shrink_to_fit();
    return out;
}

// Shared with the expat callback through the user-data pointer, so the handler can stop its own
// parser.
struct CheckState {
    XML_Parser parser = nullptr;
    bool doctype = false;
};

// Halts parsing at the first document type declaration, so its internal subset is never processed.
void XMLCALL DoctypeStart(void* dati, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* stato = static_cast<CheckState*>(dati);
    stato->doctype = true;
    XML_StopParser(stato->parser, XML_FALSE);
}

struct ParserFreer {
    XML_Parser p;
    ~ParserFreer() { XML_ParserFree(p); }
};

}  // namespace

// For `text/xml; Charset="ISO-8859-1" ; x=y`, the name matches without regard to case. The value
// is cut at the next ";", trailing blanks are trimmed and the quotes are removed, giving
// ISO-8859-1. A non-charset parameter moves the search to the next ";".
std::string CharsetOf(std::string_view contentType) {
    size_t at = 0;
    while ((at = contentType.find(';', at)) != std::string_view::npos) {
        ++at;
        while (at < contentType.size() && std::isspace(static_cast<unsigned char>(contentType[at]))) ++at;
        if (!SameName(contentType.substr(at, 8), "charset=")) continue;
        std::string_view valore = contentType.substr(at + 8);
        valore = valore.substr(0, valore.find(';'));
        while (!valore.empty() && std::isspace(static_cast<unsigned char>(valore.back()))) valore.remove_suffix(1);
        if (valore.size() >= 2 && valore.front() == '"' && valore.back() == '"') valore = valore.substr(1, valore.size() - 2);
        return std::string(valore);
    }
    return {};
}

void CheckXml(std::string_view utf8) {
    // A namespace separator turns on namespace processing, so malformed prefixes are parse errors.
    const XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
    if (parser == nullptr) throw std::bad_alloc();
    ParserFreer libero{parser};
    CheckState stato;
    stato.parser = parser;
    XML_SetUserData(parser, &stato);
    XML_SetStartDoctypeDeclHandler(parser, &DoctypeStart);
    // Pieces an int can count.
    constexpr size_t kPezzo = size_t{1} << 24;
    size_t at = 0;
    XML_Status esito = XML_STATUS_OK;
    do {
        // Empty input still makes one final call with length 0, and expat reports it as having no
        // element.
        const size_t n = std::min(kPezzo, utf8.size() - at);
        const bool ultimo = at + n == utf8.size();
        esito = XML_Parse(parser, utf8.data() + at, static_cast<int>(n), ultimo ? XML_TRUE : XML_FALSE);
        at += n;
        if (ultimo) break;
    } while (esito == XML_STATUS_OK);
    // Checked before esito because the stopped parser also returns an error; this way the message
    // names the doctype, not a generic abort.
    if (stato.doctype)
        throw InvalidAnswerError("Risposta del servizio non valida: contiene una dichiarazione di tipo di documento");
    if (esito != XML_STATUS_OK) {
        // expat counts columns from zero, hence the +1.
        throw InvalidAnswerError(std::string("Risposta del servizio non valida: XML non ben formato: ") +
                                 XML_ErrorString(XML_GetErrorCode(parser)) + " (riga " +
                                 std::to_string(XML_GetCurrentLineNumber(parser)) + ", colonna " +
                                 std::to_string(XML_GetCurrentColumnNumber(parser) + 1) + ")");
    }
}

DecodedAnswer DecodeAnswer(std::string&& bytes, std::string_view contentType) {
    DecodedAnswer risposta;
    const Bom bom = BomOf(bytes);
    std::string codifica;
    bool dichiarata = false;
    if (!bom.codifica.empty()) {
        codifica = std::string(bom.codifica);
    } else {
        size_t inizio = 0;
        size_t lunghezza = 0;
        const std::string_view dichiarazione = XmlDeclaration(bytes);
        if (EncodingPosition(dichiarazione, inizio, lunghezza)) {
            codifica = std::string(dichiarazione.substr(inizio, lunghezza));
            dichiarata = true;
        }
        if (!dichiarata) codifica = CharsetOf(contentType);
        if (codifica.empty()) codifica = "UTF-8";
    }
    if (dichiarata && codifica.empty())
        throw InvalidAnswerError("Risposta del servizio non valida: la dichiarazione XML ha una codifica vuota");

    if (EUtf8(codifica)) {
        // The mark is removed in place so the buffer is reused; error offsets add it back so they
        // count from the bytes as received.
        bytes.erase(0, bom.lunghezza);
        const size_t errore = FirstUtf8Error(bytes);
        if (errore != std::string_view::npos)
            throw InvalidAnswerError("Risposta del servizio non leggibile nella codifica \"" + codifica +
                                     "\": byte non valido alla posizione " + std::to_string(errore + bom.lunghezza));
        risposta.testo = std::move(bytes);
    } else {
        risposta.testo = ConvertToUtf8(std::string_view(bytes).substr(bom.lunghezza), codifica);
        // Releases the original bytes once their converted copy exists.
        bytes = std::string();
    }
    // Records the name as found (for example "UTF-16LE" or "latin1"), not the UTF-8 the text is
    // now in.
    risposta.codifica = codifica;

    // The declaration now names the encoding the text is in.
    size_t inizio = 0;
    size_t lunghezza = 0;
    const std::string_view dichiarazione = XmlDeclaration(risposta.testo);
    // After conversion, a declaration still naming, say, ISO-8859-1 would make later readers
    // decode UTF-8 bytes wrongly; "utf8" and "UTF-8" are left as written.
    if (EncodingPosition(dichiarazione, inizio, lunghezza) &&
        !EUtf8(std::string_view(risposta.testo).substr(inizio, lunghezza)))
        risposta.testo.replace(inizio, lunghezza, "UTF-8");

    CheckXml(risposta.testo);
    return risposta;
}

}  // namespace corvano
