// The one place where a registry answer is decoded and checked, and what the
// searches take out of it: the captured element with the namespace
// declarations it uses, the foreign text without its envelope, and the GET
// reply that stays XML 1.0 whatever a value holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <utility>
#include <vector>

#include "common/text_encoding.h"
#include "gateway/contracts/type_registry.h"
#include "gateway/contracts/xml_reader.h"
#include "gateway/documents/xml_text.h"
#include "gateway/registry/registry_answer.h"
#include "gateway/registry/result_documents.h"

namespace corvano {
namespace {

using ::testing::HasSubstr;
using namespace std::string_literals;

// The SOAP 1.1 envelope namespace, shared by every envelope built in this file so that decoded
// texts can be compared with kExpected byte for byte.
constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";

// Wraps a body fragment in a prefixed Envelope/Body pair with no XML declaration. kExpected and
// the single-byte bodies are all built this way, so the cases differ only in the bytes inside r
// and in what comes before the envelope.
std::string WrapInEnvelope(const std::string& corpo) {
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\""s + kEnvelopeNs + "\"><SOAP-ENV:Body>" + corpo +
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// "<r>FORLÌ €</r>" in UTF-8, the text every readable case must give.
const std::string kExpected = WrapInEnvelope("<r>FORL\xC3\x8C \xE2\x82\xAC</r>");

// Widens ASCII to UTF-16 by pairing each byte with a zero byte, after it for little endian and
// before it for big endian. For example, "<r" with littleEndian true gives '<',0,'r',0. This holds
// only for ASCII input, where each char is exactly one code unit.
std::string Utf16(const std::string& ascii, bool littleEndian) {
    std::string out;
    for (const char c : ascii) {
        out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
}

// Each row hands raw bytes and an HTTP Content-Type to DecodeAnswer. After any leading declaration
// is removed, the decoded text must equal kExpected, and it must also load in pugixml as UTF-8.
// Across the rows the encoding comes from the declaration, the header charset or a byte order
// mark, and some rows set two of these against each other.
TEST(RegistryAnswer, EveryEncodingIsReadAsItsAnswerSays) {
    // The same text as kExpected in two single-byte encodings. They differ only in the byte for
    // the last character, so each encoding needs its own body.
    const std::string corpo1252 = WrapInEnvelope("<r>FORL\xCC \x80</r>");
    const std::string corpoLatin9 = WrapInEnvelope("<r>FORL\xCC \xA4</r>");
    // "<r>FORLÌ €</r>" in UTF-16: Ì is U+00CC, € U+20AC.
    const auto utf16 = [](bool le) {
        // The UTF-16 document is built from ASCII pieces widened by Utf16, with the two non-ASCII
        // code units spliced in by hand in the matching byte order. Its declaration says UTF-16,
        // so the decoded text must come back with a declaration that names UTF-8 instead.
        const std::string prima = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\""s +
                                  kEnvelopeNs + "\"><SOAP-ENV:Body><r>FORL";
        const std::string dopo = "</r></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        const std::string cc = le ? "\xCC\x00"s : "\x00\xCC"s;
        const std::string euro = le ? "\xAC\x20"s : "\x20\xAC"s;
        return Utf16(prima, le) + cc + Utf16(" ", le) + euro + Utf16(dopo, le);
    };
    struct CaseRow {
        const char* nome;
        std::string bytes;
        const char* contentType;
        std::string atteso;  // the decoded text after its declaration
    };
    // The windows-1252 row sends a utf-8 header, so the declaration must win over the header. The
    // row with a UTF-8 byte order mark sends a windows-1252 header, so the mark must win. The last
    // row has neither a mark nor a header and must still decode.
    const CaseRow casi[] = {
        {"UTF-8, no declaration", kExpected, "", kExpected},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kExpected, "", kExpected},
        {"windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + corpo1252,
         "text/xml; charset=utf-8", kExpected},
        {"declaration in single quotes, other case", "<?xml version='1.0' encoding='WINDOWS-1252'?>" + corpo1252,
         "", kExpected},
        {"ISO-8859-15 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>" + corpoLatin9, "", kExpected},
        {"charset only in the HTTP header", corpo1252, "text/xml; charset=windows-1252", kExpected},
        {"quoted charset among other parameters", corpo1252, "text/xml; action=\"x\"; charset=\"cp1252\"", kExpected},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + kExpected, "text/xml; charset=windows-1252", kExpected},
        {"UTF-16 LE with a byte order mark", "\xFF\xFE"s + utf16(true), "", kExpected},
        {"UTF-16 BE with a byte order mark", "\xFE\xFF"s + utf16(false), "", kExpected},
        {"UTF-16 LE without one", utf16(true), "", kExpected},
    };
    for (const CaseRow& c : casi) {
        SCOPED_TRACE(c.nome);
        DecodedAnswer d;
        // ASSERT_NO_THROW ends the row on a throw, so the checks below never read a
        // default-constructed result.
        ASSERT_NO_THROW(d = DecodeAnswer(std::string(c.bytes), c.contentType));
        std::string testo = d.testo;
        if (testo.starts_with("<?xml")) {
            // The declaration now names the text's encoding.
            const std::string dichiarazione = testo.substr(0, testo.find("?>") + 2);
            // If the decoder keeps a declaration, it must name UTF-8 in either quote style. The
            // declaration is then cut off, up to and including "?>", so the rest can be compared
            // with the undeclared kExpected.
            EXPECT_THAT(dichiarazione, ::testing::AnyOf(HasSubstr("\"UTF-8\""), HasSubstr("'UTF-8'")));
            testo.erase(0, dichiarazione.size());
        }
        EXPECT_EQ(testo, c.atteso);
        pugi::xml_document doc;
        // The full text, declaration included, is loaded with UTF-8 forced, which checks that the
        // decoder's output is well-formed UTF-8 XML as a whole.
        EXPECT_TRUE(doc.load_buffer(d.testo.data(), d.testo.size(), pugi::parse_default, pugi::encoding_utf8));
    }
}

// Every row must make DecodeAnswer throw InvalidAnswerError, and its message must contain the
// row's fragment; if the decoder's wording changes, these fragments must change with it. The rows
// separate encoding failures (an unknown name from either source, bytes invalid in the chosen
// encoding) from well-formedness failures. These include characters XML 1.0 forbids, whether raw
// or written as references, and a document type declaration, which has its own message.
TEST(RegistryAnswer, WhatCannotBeReadIsAMalformedAnswerSayingWhy) {
    struct CaseRow {
        const char* nome;
        std::string bytes;
        const char* contentType;
        const char* messaggio;
    };
    const CaseRow casi[] = {
        {"unknown declared encoding", "<?xml version=\"1.0\" encoding=\"x-klingon\"?>" + kExpected, "",
         "codifica sconosciuta: \"x-klingon\""},
        {"unknown header charset", WrapInEnvelope("<r/>"), "text/xml; charset=ebcdic-marziano",
         "codifica sconosciuta: \"ebcdic-marziano\""},
        {"bytes that are not UTF-8", WrapInEnvelope("<r>FORL\xCC</r>"), "", "non leggibile nella codifica \"UTF-8\""},
        {"bytes outside the declared encoding", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + WrapInEnvelope("<r>\xCC</r>"),
         "", "\"US-ASCII\""},
        {"raw control character", WrapInEnvelope("<r>NICOL\x0B</r>"), "", "non ben formato"},
        {"control character as a reference", WrapInEnvelope("<r>NICOL&#11;</r>"), "", "non ben formato"},
        {"hexadecimal reference to U+0001", WrapInEnvelope("<r>&#x1;</r>"), "", "non ben formato"},
        {"U+FFFE", WrapInEnvelope("<r>\xEF\xBF\xBE</r>"), "", "non ben formato"},
        {"a NUL byte", WrapInEnvelope("<r>a"s + '\0' + "b</r>"), "", "non ben formato"},
        {"unclosed element", WrapInEnvelope("<r>"), "", "non ben formato"},
        {"a lone ampersand", WrapInEnvelope("<r>a & b</r>"), "", "non ben formato"},
        {"unbound prefix", WrapInEnvelope("<ns2:r>x</ns2:r>"), "", "non ben formato"},
        {"document type declaration", "<!DOCTYPE r [<!ENTITY a \"aaaa\">]>" + WrapInEnvelope("<r>&a;</r>"), "",
         "dichiarazione di tipo di documento"},
        {"empty answer", "", "", "non ben formato"},
        {"text, not XML", "Internal Server Error\n", "text/plain", "non ben formato"},
    };
    for (const CaseRow& c : casi) {
        SCOPED_TRACE(c.nome);
        try {
            DecodeAnswer(std::string(c.bytes), c.contentType);
            // This runs only when nothing was thrown. Any exception other than InvalidAnswerError
            // escapes the loop and fails the whole test.
            ADD_FAILURE() << "accepted";
        } catch (const InvalidAnswerError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.messaggio));
        }
    }
}

// The person's answer with its namespaces declared on Envelope and Body.
TEST(CapturedElement, CarriesTheDeclarationsInScopeThatItUses) {
    // Called before ContractTables() so that the lookup by service name below has tables to
    // search.
    contracts::InitializeContractTables();
    const contracts::ServiceContract& contratto =
        contracts::ContractTables().Contract("dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita");
    const std::string elemento = "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaResponse";
    struct CaseRow {
        const char* nome;
        std::string busta;
        std::string catturato;
    };
    // The inner content uses the ns2 and xsi prefixes, and q only inside the xsi:type value. The
    // expectations therefore require every declaration in scope to travel with the captured
    // element, even one that is referenced only from attribute content.
    const std::string dentro = "<ns2:dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaOutput>"
                               "<ns2:anagrafica><ns2:nome>NICOL\xC3\x92</ns2:nome><ns2:x xsi:type=\"q:t\"/>"
                               "</ns2:anagrafica></ns2:dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaOutput>";
    // In the second row the declaration of the unused prefix is dropped, and the q value is copied
    // with its &amp; and &quot; still escaped. The third row checks that a default namespace
    // declared on Envelope is carried as a plain xmlns.
    const CaseRow casi[] = {
        {"declared on the element: unchanged",
         "<S:Envelope xmlns:S=\"e\"><S:Body><ns2:" + elemento +
             " xmlns:ns2=\"urn:i\" xmlns:xsi=\"urn:xsi\" xmlns:q=\"urn:q\">" + dentro + "</ns2:" + elemento +
             "></S:Body></S:Envelope>",
         "<ns2:" + elemento + " xmlns:ns2=\"urn:i\" xmlns:xsi=\"urn:xsi\" xmlns:q=\"urn:q\">" + dentro + "</ns2:" +
             elemento + ">"},
        {"declared above, on Envelope and Body; unused ones stay behind",
         "<S:Envelope xmlns:S=\"e\" xmlns:ns2=\"urn:i\" xmlns:unused=\"urn:u\"><S:Body xmlns:xsi=\"urn:xsi\" "
         "xmlns:q=\"urn:q&amp;&quot;\"><ns2:" +
             elemento + ">" + dentro + "</ns2:" + elemento + "></S:Body></S:Envelope>",
         "<ns2:" + elemento + " xmlns:ns2=\"urn:i\" xmlns:xsi=\"urn:xsi\" xmlns:q=\"urn:q&amp;&quot;\">" + dentro +
             "</ns2:" + elemento + ">"},
        {"the default namespace declared above",
         "<S:Envelope xmlns:S=\"e\" xmlns=\"urn:i\"><S:Body><" + elemento + "><nome>A</nome></" + elemento +
             "></S:Body></S:Envelope>",
         "<" + elemento + " xmlns=\"urn:i\"><nome>A</nome></" + elemento + ">"},
    };
    for (const CaseRow& c : casi) {
        SCOPED_TRACE(c.nome);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(c.busta.c_str()));
        // ReadResponse works on the parsed DOM. CheckXml on the next line then confirms that the
        // captured text is a well-formed document on its own.
        const contracts::Message risposta = contracts::ReadResponse(doc, contratto);
        EXPECT_EQ(risposta.CapturedText(), c.catturato);
        EXPECT_NO_THROW(CheckXml(risposta.CapturedText()));
    }
}

// ReceivedSoapText drops the envelope tags and the prefix bound to infowsCbe from element names.
// Declarations for prefixes still in use (xsi, ns2) move onto the first element; the xsd and inf
// declarations go. The CRLF after the envelope is kept.
TEST(ForeignText, EnvelopeTagsCarryingDeclarationsGoAndUsedPrefixesAreDeclared) {
    contracts::RegistryNamespaces ns;
    // Only the URIs are set. inf is removed because its URI equals infowsCbe, while ns2, bound to
    // the eucaris URI, keeps its prefix in the expected output.
    ns.infowsCbe = "urn:cbe";
    ns.eucaris = "urn:eucaris";
    const std::string dichiarazioni = " xmlns:inf=\"urn:cbe\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ns2=\"urn:eucaris\"";
    // Declarations on the envelope: the start tag goes once they are removed.
    const std::string suBusta = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\""s + kEnvelopeNs + "\"" + dichiarazioni +
                                "><SOAP-ENV:Header/><SOAP-ENV:Body><inf:R><inf:V>M\xC3\x9C</inf:V>"
                                "<ns2:E xsi:nil=\"true\"/></inf:R></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
    const std::string testo = ReceivedSoapText(suBusta, ns);
    EXPECT_EQ(testo,
              "<R xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ns2=\"urn:eucaris\">"
              "<V>M\xC3\x9C</V><ns2:E xsi:nil=\"true\"/></R>\r\n");
    EXPECT_NO_THROW(CheckXml(testo));
    // On the body as well.
    const std::string suCorpo = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\""s + kEnvelopeNs +
                                "\"><SOAP-ENV:Body" + dichiarazioni + "><inf:R><inf:V>x</inf:V></inf:R>"
                                "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // With no prefix still in use, the declarations on Body vanish entirely and R carries none.
    EXPECT_EQ(ReceivedSoapText(suCorpo, ns), "<R><V>x</V></R>");
    // What is left is no document: a clean failure, not a result nobody can read.
    EXPECT_THROW(ReceivedSoapText("<SOAP-ENV:Body>testo</SOAP-ENV:Body>", ns), InvalidAnswerError);
}

// ToWin1252Xml must drop what XML 1.0 cannot hold: the \x01 in the attribute, and the \x0B and the
// noncharacters in the text. It must keep the tab, escape & and <, and write the accented letter
// as one Windows-1252 byte.
TEST(ClientReply, IsXml10WhateverTheValuesHold) {
    pugi::xml_document doc;
    pugi::xml_node ricerca = doc.append_child("Ricerca");
    // The literal is split so that the hex escape ends after 01; written as "\x01b" it would read
    // as one longer escape.
    ricerca.append_attribute("id") = "a\x01" "b";
    ricerca.append_child("Esito").text().set("NICOL\x0B\xC3\x92 \xEF\xBF\xBE\xEF\xBF\xBF\t\r\n&<");
    const std::string testo = ToWin1252Xml(doc.document_element());
    EXPECT_THAT(testo, HasSubstr("<Ricerca id=\"ab\"><Esito>NICOL\xD2 \t"));
    EXPECT_THAT(testo, HasSubstr("&amp;&lt;</Esito></Ricerca>"));
    // The reply is converted back to UTF-8 before CheckXml, which shows that the Windows-1252
    // bytes reread as a well-formed document.
    EXPECT_NO_THROW(CheckXml(Win1252ToUtf8(testo)));

    // Malformed UTF-8 around the noncharacters: taking one out must not join
    // the bytes left into another, and each stray byte becomes U+FFFD.
    const std::vector<std::pair<std::string, std::string>> casi{
        {"i\xEF\xBF\xEF\xBF\xBF\xBF.", "i&#65533;&#65533;&#65533;."},
        {"\xEF\xEF\xBF\xBF\xBF\xBF", "&#65533;&#65533;&#65533;"},
        {"\xEF\xBF\xBE\xBF", "&#65533;"},
        {"a\xEF\xBF", "a&#65533;&#65533;"},
        {"\xEF\xBF\xBD", "&#65533;"},
        {"\xF0\x9F\x98\x80", "&#128512;"},
    };
    // Each value is set as element text on its own. For example, "a\xEF\xBF" starts a three-byte
    // sequence that is never finished, so the expected output is 'a' followed by one U+FFFD
    // reference for each of the two stray bytes. A literal U+FFFD, and a character outside
    // Windows-1252, also come out as numeric references.
    for (const auto& [valore, atteso] : casi) {
        pugi::xml_document d;
        d.append_child("Esito").text().set(valore.c_str());
        const std::string t = ToWin1252Xml(d.document_element());
        EXPECT_EQ(t, "<Esito>" + atteso + "</Esito>") << valore;
        EXPECT_NO_THROW(CheckXml(Win1252ToUtf8(t))) << valore;
    }
}

}  // namespace
}  // namespace corvano
