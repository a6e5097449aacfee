/*
 * Builds the text of the registry's result documents and of a search's Esito, and changes some of
 * them for single searches. For the foreign vehicle search, ReceivedSoapText removes fixed
 * envelope and namespace literals from the raw answer in one pass with RemoveJoinedLiterals. It
 * then hands the result to DeclareMissingPrefixes, which parses it with pugixml, walks its
 * elements tracking which prefixes are in scope, and declares each used but undeclared prefix on
 * the root, taking the URI from DeclarationsOf of the raw answer. The other functions are
 * standalone string or Message edits.
 */
#include "gateway/registry/result_documents.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "common/text_encoding.h"
#include "common/xml_escaping.h"
#include "gateway/registry/latin1_xml_text.h"
#include "gateway/registry/registry_answer.h"

namespace corvano {

namespace {

constexpr std::string_view kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kXsdNs = "http://www.w3.org/2001/XMLSchema";
constexpr std::string_view kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// The URI is not escaped, because the result is only a literal matched byte for byte against
// received text; for example ("inf", u) gives xmlns:inf="u".
std::string XmlDeclaration(std::string_view prefix, std::string_view uri) {
    return "xmlns:" + std::string(prefix) + "=\"" + std::string(uri) + "\"";
}

// The text split into UTF-8 characters (a malformed byte counts as one).
std::vector<std::string_view> SplitCharacters(std::string_view text) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[pos]);
        // The length comes from the lead byte's high bits (0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx
        // is 3, 11110xxx is 4); a continuation byte or an invalid lead counts as 1, and the
        // following bytes are not checked.
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                      : (lead & 0xF8) == 0xF0   ? 4 : 1;
        // A sequence cut off by the end of the text falls back to one byte, so substr never runs
        // past the end.
        if (pos + length > text.size()) length = 1;
        out.push_back(text.substr(pos, length));
        pos += length;
    }
    return out;
}

std::string_view PrefixOf(std::string_view qualified) {
    // This gives the text before the first colon, or empty when there is none: "a:b:c" gives "a".
    const size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

// Removes every occurrence of the literals, including those that a removal
// makes by joining the text around it, in one pass: the text is copied
// character by character, and whenever what has been copied ends with a
// literal, that literal is taken off again. What remains holds none of them.
std::string RemoveJoinedLiterals(std::string_view text, std::span<const std::string> literals) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out.push_back(c);
        for (const std::string& literal : literals) {
            // Only the first literal, in array order, that the copied text now ends with is
            // removed per character. Example: "ininf:f:" with "inf:" copies "ininf:", drops "inf:"
            // leaving "in", then appends "f:" and drops "inf:" again, leaving "".
            if (literal.empty() || literal.back() != c || out.size() < literal.size()) continue;
            if (std::string_view(out).substr(out.size() - literal.size()) != literal) continue;
            out.resize(out.size() - literal.size());
            break;
        }
    }
    return out;
}

// Every namespace declaration of the answer, first one of each prefix.
std::vector<std::pair<std::string, std::string>> DeclarationsOf(std::string_view risposta) {
    std::vector<std::pair<std::string, std::string>> out;
    std::unordered_set<std::string> seen;
    pugi::xml_document doc;
    // When the answer does not parse, the list is empty, so no prefix can be declared again.
    if (!doc.load_buffer(risposta.data(), risposta.size(), pugi::parse_default, pugi::encoding_utf8)) return out;
    // With an explicit stack and children pushed last to first, elements are visited in document
    // order, so the first declaration of a prefix in that order wins over later ones with another
    // URI.
    std::vector<pugi::xml_node> pending{doc.document_element()};
    while (!pending.empty()) {
        const pugi::xml_node n = pending.back();
        pending.pop_back();
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            if (!name.starts_with("xmlns:")) continue;
            // Only prefixed declarations are kept; a default "xmlns" is not.
            std::string prefix(name.substr(6));
            if (seen.insert(prefix).second) out.emplace_back(std::move(prefix), a.value());
        }
        for (pugi::xml_node child = n.last_child(); child; child = child.previous_sibling())
            if (child.type() == pugi::node_element) pending.push_back(child);
    }
    return out;
}

}  // namespace

std::string DeclareMissingPrefixes(std::string testo, std::string_view risposta) {
    pugi::xml_document doc;
    const pugi::xml_parse_result letto =
        doc.load_buffer(testo.data(), testo.size(), pugi::parse_default, pugi::encoding_utf8);
    const pugi::xml_node radice = doc.document_element();
    if (!letto || !radice)
        throw InvalidAnswerError("Risposta del servizio non utilizzabile: tolta la busta SOAP non resta un documento "
                                 "XML (" + std::string(letto ? "nessun elemento" : letto.description()) + ")");
    // One walk in document order, with the prefixes declared on the way down
    // counted in and, once an element is left, counted out again.
    std::unordered_map<std::string, std::size_t> inScope;
    std::vector<std::string> mancanti;
    std::unordered_set<std::string> mancantiVisti;
    // A prefix is missing when no enclosing element declares it; an empty prefix, xml and xmlns
    // are skipped, and mancantiVisti keeps each missing prefix once, in order of first use.
    const auto usa = [&](std::string_view prefix) {
        if (prefix.empty() || prefix == "xml" || prefix == "xmlns") return;
        const std::string key(prefix);
        if (const auto it = inScope.find(key); it != inScope.end() && it->second > 0) return;
        if (mancantiVisti.insert(key).second) mancanti.push_back(key);
    };
    const auto declare = [&](pugi::xml_node n, int delta) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            // Counts rather than a set, because the same prefix can be declared at nested levels.
            // Adding delta -1 cast to size_t wraps, so it subtracts one.
            if (name.starts_with("xmlns:")) inScope[std::string(name.substr(6))] += static_cast<std::size_t>(delta);
        }
    };
    struct Step {
        pugi::xml_node node;
        bool leaving;
    };
    std::vector<Step> pending{{radice, false}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        const pugi::xml_node n = step.node;
        if (step.leaving) {
            declare(n, -1);
            continue;
        }
        declare(n, 1);
        // The leaving step is pushed before the children, so it is popped after the whole subtree
        // and the element's declarations are counted out only then.
        pending.push_back({n, true});
        // Checked after declare, so an element that declares its own prefix is not missing.
        usa(PrefixOf(n.name()));
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            if (name == "xmlns" || name.starts_with("xmlns:")) continue;
            usa(PrefixOf(name));
            const std::string_view value = a.value();
            if (value.find_first_of(" \t\r\n/") == std::string_view::npos) usa(PrefixOf(value));
        }
        for (pugi::xml_node child = n.last_child(); child; child = child.previous_sibling())
            if (child.type() == pugi::node_element) pending.push_back({child, false});
    }
    if (mancanti.empty()) return testo;
    std::string dichiarazioni;
    // Only missing prefixes that the raw answer declares get a declaration; any others stay
    // undeclared.
    for (const auto& [prefix, uri] : DeclarationsOf(risposta)) {
        if (!mancantiVisti.contains(prefix)) continue;
        dichiarazioni += " xmlns:" + prefix + "=\"" + EscapeXmlAttribute(uri) + "\"";
    }
    // When the answer declares none of them, the text is returned unchanged.
    if (dichiarazioni.empty()) return testo;
    // The root's start tag: the first "<" that opens an element.
    size_t at = 0;
    while ((at = testo.find('<', at)) != std::string::npos) {
        const char next = at + 1 < testo.size() ? testo[at + 1] : '\0';
        if (next != '?' && next != '!') break;
        // The loop skips "<?...?>" and "<!...>" to the next '>', and comments to "-->". A missing
        // end makes at npos, which ends the loop.
        at = next == '!' && testo.compare(at, 4, "<!--") == 0 ? testo.find("-->", at) : testo.find('>', at);
    }
    if (at == std::string::npos) return testo;
    // The declarations go right after "<" and the root's qualified name, before its attributes:
    // for "<ns2:Root>" at 0 the insertion point is 1+8=9.
    testo.insert(at + 1 + std::strlen(radice.name()), dichiarazioni);
    return testo;
}

std::string ResultDocument(std::string_view elementoXml) {
    // The prolog is followed directly by the converted element, with no line break.
    return std::string(kResultPrologue) + Utf8ToLatin1Xml(elementoXml);
}

std::string ReserializedDocument(std::string_view elementoXml, FormaRisultato forma) {
    // In the ISO-8859-1 form the result is the same as ResultDocument; otherwise the bytes are
    // appended unchanged.
    if (forma == FormaRisultato::Iso88591) return ResultDocument(elementoXml);
    std::string documento(kResultPrologue);
    documento.append(elementoXml);
    return documento;
}

std::string ReplaceEvery(std::string_view text, std::string_view literal,
                             std::string_view replacement) {
    // An empty literal would match at every position, so the text is returned as it is.
    if (literal.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // The search resumes after each replaced occurrence, so replacements are never rescanned and
    // overlaps count once: "aaa" with "aa" leaves "Xa".
    for (size_t at = text.find(literal); at != std::string_view::npos; at = text.find(literal, from)) {
        out.append(text.substr(from, at - from));
        out.append(replacement);
        from = at + literal.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string ReceivedSoapText(std::string_view rispostaGrezza,
                              const contracts::RegistryNamespaces& namespaces) {
    // Built by appending: GCC 12 at -O2 warns (-Wrestrict) on "literal" + string temporaries here.
    auto joined = [](std::initializer_list<std::string_view> parts) {
        std::string out;
        for (const std::string_view p : parts) out.append(p);
        return out;
    };
    // Order matters: at each character the first matching entry is removed. The envelope's opening
    // tag is matched together with its declaration.
    const std::string removals[] = {
        joined({"<SOAP-ENV:Envelope ", XmlDeclaration("SOAP-ENV", kSoapEnvelopeNs), ">"}),
        "<SOAP-ENV:Header/>",
        "<SOAP-ENV:Body>",
        "</SOAP-ENV:Body>",
        "</SOAP-ENV:Envelope>",
        "inf:",
        joined({" ", XmlDeclaration("inf", namespaces.infowsCbe)}),
        joined({" ", XmlDeclaration("xsd", kXsdNs), " ", XmlDeclaration("xsi", kXsiNs)}),
        joined({" ", XmlDeclaration("ns2", namespaces.eucaris)}),
    };
    // The raw answer is passed along so that prefixes whose declarations were removed can be
    // declared again with their original URI.
    return DeclareMissingPrefixes(RemoveJoinedLiterals(rispostaGrezza, removals), rispostaGrezza);
}

std::string RemoveAutoveicoloNamespace(std::string_view documento) {
    return ReplaceEvery(documento,
                            " xmlns=\"dettaglioAutoveicoloComproprietariTrasferimentiResResponse\"", "");
}

std::string ReplaceSynonymItem(std::string_view documento) {
    // Each "</item>" is renamed only when it closes a synonym item, so items
    // of any other list keep matching tags and the document stays well-formed.
    constexpr std::string_view kApertura = "<item type=\"NS2:sinonimoPersonaGiuridica\">";
    constexpr std::string_view kChiusura = "</item>";
    std::string out;
    out.reserve(documento.size());
    // A stack with one entry per open item, so that each "</item>" is renamed only when it matches
    // a synonym opening.
    std::vector<bool> aperti;  // for each open <item>: is it a synonym item?
    size_t i = 0;
    while (i < documento.size()) {
        const size_t tag = documento.find('<', i);
        if (tag == std::string_view::npos) break;
        out.append(documento.substr(i, tag - i));
        const std::string_view rest = documento.substr(tag);
        // Only this exact text is recognised; a synonym item written with other attributes falls
        // through to the generic item case.
        if (rest.substr(0, kApertura.size()) == kApertura) {
            out += "<sinonimoPersonaGiuridica>";
            aperti.push_back(true);
            i = tag + kApertura.size();
        } else if (rest.substr(0, kChiusura.size()) == kChiusura) {
            // A "</item>" with no open item stays as it is and pops nothing.
            const bool sinonimo = !aperti.empty() && aperti.back();
            if (!aperti.empty()) aperti.pop_back();
            out += sinonimo ? "</sinonimoPersonaGiuridica>" : "</item>";
            i = tag + kChiusura.size();
        } else {
            // Another <item ...> opens a list item of some other kind (an empty
            // <item .../> opens nothing).
            if (rest.substr(0, 5) == "<item" && rest.size() > 5 &&
                (rest[5] == ' ' || rest[5] == '>' || rest[5] == '\t' || rest[5] == '\r' || rest[5] == '\n')) {
                const size_t end = rest.find('>');
                // A tag whose '>' is preceded by '/' is empty and pushes nothing. Since rest
                // starts with "<item", end is at least 5.
                if (end != std::string_view::npos && rest[end - 1] != '/') aperti.push_back(false);
            }
            // Only the '<' is copied here; the rest of the tag is copied by the next search as
            // plain text.
            out += '<';
            i = tag + 1;
        }
    }
    // The text after the last '<' is copied here.
    if (i < documento.size()) out.append(documento.substr(i));
    return out;
}

bool FixRegisteredOffice(contracts::Message& risposta) {
    contracts::Message* output = risposta.Find("dettaglioTargaProvaBaseOutput");
    if (output == nullptr) return false;
    contracts::Message* impresa = output->Find("datiImpresa");
    if (impresa == nullptr) return false;
    const std::string sede = impresa->Get("sedeSociale");
    const std::vector<std::string_view> caratteri = SplitCharacters(sede);
    // Splitting into UTF-8 characters lets the first two be multibyte letters; the third must be
    // exactly one space.
    if (caratteri.size() < 3 || caratteri[2] != " ") return false;
    std::string primiDue;
    for (std::string_view c : {caratteri[0], caratteri[1]}) {
        // Upper-casing byte by byte means "la" and "La" are excluded as well.
        for (char b : c) primiDue += static_cast<char>(std::toupper(static_cast<unsigned char>(b)));
    }
    if (primiDue == "LA") return false;
    // The start is the byte length of the first two characters plus the space: "RM ROMA" gives
    // 1+1+1=3, so the result is "ROMA".
    const size_t inizio = caratteri[0].size() + caratteri[1].size() + 1;
    impresa->Set("sedeSociale", sede.substr(inizio));
    return true;
}

std::string EsitoErrorText(int32_t codice, std::string_view testo) {
    // For example, (12, "x") gives "<![CDATA[12 - x]]>".
    return "<![CDATA[" + std::to_string(codice) + " - " + std::string(testo) + "]]>";
}

std::string EsitoResultText(std::string_view risultato) { return Win1252ToUtf8(risultato); }

}  // namespace corvano
