// The client's reading of replies, apart from any socket: the frame reader
// over every shape of bytes a peer can send, each command's reading of the
// statuses, and the result document's decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/include/corvano_client.h"
#include "client/src/frame_codec.h"
#include "client/src/reply_decoder.h"
#include "client/src/search_builder.h"
#include "client/src/xml_reader.h"
#include "common/text_encoding.h"

namespace corvano::client {
namespace {

using namespace std::string_literals;

// One table row: the bytes a peer sends, the state the reader must end in, and for Error a piece
// of text its message must contain.
struct FrameCase {
    const char* name;
    std::string bytes;
    FrameReader::State state;
    const char* inError;  // for Error
};

// Builds a frame body by hand: command byte, status byte, the declared text length as four
// little-endian bytes, then the text. The length can be set to disagree with the text. For
// example, Body(4, 2, "RISPOSTA", 8) is 6 + 8 = 14 bytes, matching the "14" line. A declared -1
// goes through uint32_t and comes out as FF FF FF FF.
std::string Body(uint8_t cmd, uint8_t status, const std::string& text, int32_t declared) {
    std::string b;
    b += static_cast<char>(cmd);
    b += static_cast<char>(status);
    for (int k = 0; k < 4; ++k) b += static_cast<char>((static_cast<uint32_t>(declared) >> (8 * k)) & 0xFF);
    return b + text;
}

// The line before the body gives the body's byte count. Six bytes is the bare header, which is why
// "0" and "5" are too short. Under the "too long" case, forty digits with no line end must be
// refused without waiting for more bytes.
TEST(ClientFrameReader, EveryShapeOfReply) {
    const std::string ok = Body(4, 2, "RISPOSTA", 8);
    const std::vector<FrameCase> cases = {
        {"whole", "14\r\n" + ok, FrameReader::State::Done, ""},
        {"bare LF", "14\n" + ok, FrameReader::State::Done, ""},
        {"empty text", "6\r\n" + Body(0, 2, "", 0), FrameReader::State::Done, ""},
        {"nothing", "", FrameReader::State::NeedMore, ""},
        {"line only", "14\r\n", FrameReader::State::NeedMore, ""},
        {"truncated body", "14\r\n" + ok.substr(0, 9), FrameReader::State::NeedMore, ""},
        {"empty line", "\r\n", FrameReader::State::Error, "empty"},
        {"sign", "+14\r\n" + ok, FrameReader::State::Error, "not a valid integer"},
        {"blank", "14 \r\n" + ok, FrameReader::State::Error, "not a valid integer"},
        {"http", "HTTP/1.1 200 OK\r\n", FrameReader::State::Error, "not a valid integer"},
        {"line too long", std::string(40, '1'), FrameReader::State::Error, "too long"},
        {"huge", "99999999999999999999\r\n", FrameReader::State::Error, "larger than the limit"},
        {"zero", "0\r\n", FrameReader::State::Error, "shorter than its header"},
        {"short body", "5\r\n12345", FrameReader::State::Error, "shorter than its header"},
        {"length too big", "14\r\n" + Body(4, 2, "RISPOSTA", 9), FrameReader::State::Error, "disagrees"},
        {"length negative", "14\r\n" + Body(4, 2, "RISPOSTA", -1), FrameReader::State::Error, "disagrees"},
        {"escape in line", "\x1b]0;x\x07\r\n", FrameReader::State::Error, "not a valid integer"},
    };
    // Each case runs twice with a fresh reader each time, so no state carries over between runs.
    for (const FrameCase& c : cases) {
        // All at once and byte by byte end alike.
        for (const bool trickle : {false, true}) {
            FrameReader reader;
            std::size_t used = 0, at = 0;
            // Byte by byte: each Feed gets one byte, the position moves on by what the reader
            // took, and the loop stops as soon as the state leaves NeedMore. An error must
            // therefore show up on the first offending byte, not only once the whole input is in.
            if (trickle) {
                while (at < c.bytes.size() && reader.state() == FrameReader::State::NeedMore) {
                    reader.Feed(c.bytes.data() + at, 1, used);
                    at += used;
                }
            } else {
                reader.Feed(c.bytes.data(), c.bytes.size(), used);
            }
            // A case whose bytes run out while the reader still needs more must end in NeedMore,
            // not Error.
            EXPECT_EQ(reader.state(), c.state) << c.name << (trickle ? " (trickled)" : "");
            if (c.state == FrameReader::State::Error) {
                EXPECT_NE(reader.error().find(c.inError), std::string::npos) << c.name << ": " << reader.error();
            }
        }
    }
}

// The text holds CR LF, a NUL and 0xFF, so the length prefix, not any delimiter, must end the
// frame. Feed must stop after the first of two frames, and used must count exactly its bytes.
TEST(ClientFrameReader, LeavesTheNextFrameAndRoundTripsTextWithAnyBytes) {
    const std::string text = "a\r\nb\0c\xff"s;
    const std::string two = EncodeFrame(2, 2, text) + EncodeFrame(4, 2, "x");
    FrameReader reader;
    std::size_t used = 0;
    ASSERT_EQ(reader.Feed(two.data(), two.size(), used), FrameReader::State::Done);
    EXPECT_EQ(reader.frame().command, 2);
    EXPECT_EQ(reader.frame().text, text);
    // What is left over must be exactly the second frame, untouched.
    EXPECT_EQ(two.substr(used), EncodeFrame(4, 2, "x"));
}

// Builds a decoded Frame directly, so the decoders are tested without any byte framing.
Frame Reply(uint8_t cmd, uint8_t status, std::string text = "") { return Frame{cmd, status, std::move(text)}; }

constexpr const char* kId = "{848D4FDB-E2E5-419A-BEB8-D4C7F68D8FF4}";

// Each decoder takes one command number and a fixed set of statuses. A frame with another command
// is MalformedReply even if its status and text would fit.
TEST(ClientReplyDecoder, EachCommandReadsItsStatusesAndRefusesOthers) {
    EXPECT_NO_THROW(DecodeTest(Reply(4, 2, "RISPOSTA AL TEST DI CONNESSIONE")));
    // The right command and status still fail when the text is not the expected reply, here
    // control bytes.
    EXPECT_THROW(DecodeTest(Reply(4, 2, "\x1b]0;owned\x07")), MalformedReply);
    EXPECT_THROW(DecodeTest(Reply(0, 2, "RISPOSTA AL TEST DI CONNESSIONE")), MalformedReply);

    EXPECT_EQ(DecodeSend(Reply(0, 2, kId)), kId);
    // An empty id is accepted, but text that is not in the braced id form is not.
    EXPECT_EQ(DecodeSend(Reply(0, 2, "")), "");
    EXPECT_THROW(DecodeSend(Reply(0, 2, "not an id")), MalformedReply);
    EXPECT_THROW(DecodeSend(Reply(0, 3, "")), MalformedReply);
    EXPECT_THROW(DecodeSend(Reply(1, 2, kId)), MalformedReply);
    // Status 1 on a send is a refusal, not a malformed reply. The reason handed out is the text
    // inside the xml element, without the tags.
    try {
        DecodeSend(Reply(0, 1, "<xml>Richiesta non memorizzata: Targa.numero oltre 100</xml>"));
        ADD_FAILURE() << "status 1 is a refusal";
    } catch (const SendRejected& e) {
        EXPECT_EQ(e.reason, "Richiesta non memorizzata: Targa.numero oltre 100");
    }

    // Check maps status 2 to Ready, 3 to Pending and 1 to NotPresent. Both 0 and 200 are outside
    // that set.
    EXPECT_EQ(DecodeCheck(Reply(1, 2)), Lookup::Ready);
    EXPECT_EQ(DecodeCheck(Reply(1, 3)), Lookup::Pending);
    EXPECT_EQ(DecodeCheck(Reply(1, 1, "<xml>Id di elaborazione non presente</xml>")), Lookup::NotPresent);
    EXPECT_THROW(DecodeCheck(Reply(1, 0)), MalformedReply);
    EXPECT_THROW(DecodeCheck(Reply(1, 200)), MalformedReply);
    EXPECT_THROW(DecodeCheck(Reply(2, 2)), MalformedReply);

    std::vector<SearchResult> results;
    // Pending and NotPresent need no text. Only status 2 requires a document.
    EXPECT_EQ(DecodeGet(Reply(2, 3), results), Lookup::Pending);
    EXPECT_EQ(DecodeGet(Reply(2, 1), results), Lookup::NotPresent);
    // A Ready reply must be a single well-formed Ricerche root with content. The list shows that a
    // list element may not hold two Ricerca, and that DOCTYPE declarations and unknown entities
    // are refused.
    for (const char* bad : {"", "garbage", "<Ricerche>", "<Other/>", "<Ricerche></Ricerche>",
                            "<Ricerche><Fast><Ricerca/><Ricerca/></Fast></Ricerche>",
                            "<!DOCTYPE x [<!ENTITY a 'b'>]><Ricerche/>", "<Ricerche>&bogus;</Ricerche>"})
        EXPECT_THROW(DecodeGet(Reply(2, 2, bad), results), MalformedReply) << bad;

    // The delete reply must name the same id that was asked for. Any status other than 2 is
    // refused.
    EXPECT_NO_THROW(DecodeDelete(Reply(3, 2, "id:X ELIMINAZIONE RIUSCITA"), "id:X"));
    EXPECT_THROW(DecodeDelete(Reply(3, 2, "id:Y ELIMINAZIONE RIUSCITA"), "id:X"), MalformedReply);
    EXPECT_THROW(DecodeDelete(Reply(3, 1, ""), "id:X"), MalformedReply);
}

// The Esito text arrives escaped, and its form "code - message" is split into errorCode 123 and
// the rest. The single byte E8 in the reply comes out as the UTF-8 pair C3 A8, and the entity in
// Targa's attribute is decoded.
TEST(ClientReplyDecoder, GetReplyGivesFieldsEsitoAndError) {
    const std::string reply =
        "<Ricerche><Slow><Ricerca id=\""s + kId +
        "\" stato=\"1\"><DataRichiesta>31/12/2099</DataRichiesta><Credenziali><Utente>demo</Utente></Credenziali>"
        "<TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"AB&amp;1\"/>"
        "<Esito stato=\"2\">&lt;![CDATA[123 - Targa non presente \xe8 in archivio]]&gt;</Esito></Ricerca></Slow></Ricerche>";
    std::vector<SearchResult> results;
    ASSERT_EQ(DecodeGet(Reply(2, 2, reply), results), Lookup::Ready);
    const SearchResult& r = results.at(0);
    EXPECT_EQ(r.list, "Slow");
    EXPECT_EQ(r.id, kId);
    EXPECT_EQ(r.state, "1");
    EXPECT_EQ(r.kind, "T");
    EXPECT_EQ(r.Field("Targa.numero"), "AB&1");
    EXPECT_EQ(r.Field("Credenziali.Utente"), "demo");
    EXPECT_EQ(r.Field("DataRichiesta"), "31/12/2099");
    // A field the search did not carry reads as empty rather than throwing.
    EXPECT_EQ(r.Field("Telaio.numero"), "");
    EXPECT_EQ(r.esitoState, "2");
    ASSERT_TRUE(r.hasErrorForm);
    EXPECT_EQ(r.errorCode, 123);
    EXPECT_EQ(r.errorMessage, "Targa non presente \xc3\xa8 in archivio");
    EXPECT_EQ(r.document, "");
    // ricercaXml keeps the whole Ricerca element as it stood, attributes included.
    EXPECT_TRUE(r.ricercaXml.starts_with("<Ricerca id=")) << r.ricercaXml;
    EXPECT_TRUE(r.ricercaXml.ends_with("</Ricerca>")) << r.ricercaXml;

    // A failure in another form: no code, the whole text.
    ASSERT_EQ(DecodeGet(Reply(2, 2, "<Ricerche><Fast><Ricerca stato=\"2\"><Esito stato=\"2\">Access violation</Esito>"
                                     "</Ricerca></Fast></Ricerche>"),
                        results),
              Lookup::Ready);
    // Without the leading number and dash, hasErrorForm stays false and the message is the full
    // text.
    EXPECT_FALSE(results[0].hasErrorForm);
    EXPECT_EQ(results[0].errorMessage, "Access violation");
}

// A success's Esito as the gateway writes it: each byte of the result one
// Windows-1252 character, then escaped into the GET reply.
std::string GetReplyWithEsito(const std::string& resultBytes) {
    // Each result byte becomes one character via Win1252ToUtf8. Then < and & are escaped so the
    // text can sit inside Esito.
    std::string esito;
    for (const char c : Win1252ToUtf8(resultBytes)) {
        if (c == '<') esito += "&lt;";
        else if (c == '&') esito += "&amp;";
        else esito += c;
    }
    // Back to single-byte form for the reply. Characters Windows-1252 cannot hold become character
    // references instead of being lost.
    return "<Ricerche><Fast><Ricerca stato=\"1\"><Esito stato=\"1\">" + Utf8ToWin1252(esito, Unmappable::CharRef) +
           "</Esito></Ricerca></Fast></Ricerche>";
}

// The decoder must undo GetReplyWithEsito's wrapping and recover the document. A declared
// ISO-8859-1 prolog is rewritten to UTF-8. Bytes already valid as UTF-8 are kept as they are,
// other bytes are read one per character, and a text with no prolog is left alone.
TEST(ClientReplyDecoder, ResultDocumentInEveryByteForm) {
    const std::string prolog = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>";
    const std::string utf8Prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    struct Case {
        const char* name;
        std::string bytes;     // the result as the registry's answer became it
        std::string expected;  // the document handed out
    };
    const std::vector<Case> cases = {
        {"ascii", prolog + "<r>AB123CD</r>", utf8Prolog + "<r>AB123CD</r>"},
        // NICOLÒ: Ò is C3 92 in UTF-8.
        {"utf-8 form", prolog + "<r>NICOL\xc3\x92</r>", utf8Prolog + "<r>NICOL\xc3\x92</r>"},
        // Characters whose UTF-8 bytes hold those Windows-1252 leaves
        // undefined: U+00C1 (C3 81), U+00CD (C3 8D), U+00CF (C3 8F),
        // U+00D0 (C3 90), U+00DD (C3 9D), U+0150 (C5 90).
        {"undefined bytes", prolog + "<r>\xc3\x81\xc3\x8d\xc3\x8f\xc3\x90\xc3\x9d\xc5\x90</r>",
         utf8Prolog + "<r>\xc3\x81\xc3\x8d\xc3\x8f\xc3\x90\xc3\x9d\xc5\x90</r>"},
        {"euro in utf-8", prolog + "<r>\xe2\x82\xac</r>", utf8Prolog + "<r>\xe2\x82\xac</r>"},
        // The single-byte form: Ò is D2; not UTF-8, so read as it stands.
        {"latin-1 form", prolog + "<r>NICOL\xd2 &#8364;</r>", utf8Prolog + "<r>NICOL\xc3\x92 &#8364;</r>"},
        {"no prolog", "<r>\xc3\xa8</r>", "<r>\xc3\xa8</r>"},
        {"code text", "0", "0"},
    };
    // Each case gets its own results vector, so entries from an earlier case cannot be read by
    // mistake.
    for (const Case& c : cases) {
        std::vector<SearchResult> results;
        ASSERT_EQ(DecodeGet(Reply(2, 2, GetReplyWithEsito(c.bytes)), results), Lookup::Ready) << c.name;
        EXPECT_EQ(results[0].document, c.expected) << c.name;
    }
}

// The accepted sample shows what the reader handles: prolog, comment, single-quoted attribute,
// CDATA, and hex and decimal character references. The text of b is "t", then the CDATA "<c>",
// then A and B.
TEST(ClientXmlReader, RefusesWhatTheGatewayNeverWrites) {
    EXPECT_EQ(ReadXml("<?xml version=\"1.0\"?><!-- c --><a x='1'><b>t<![CDATA[<c>]]>&#x41;&#66;</b></a>")
                  ->Child("b")
                  ->text,
              "t<c>AB");
    // The refused list covers an unclosed tag, a mismatched tag, an unquoted or repeated
    // attribute, two roots, and character references to NUL, a surrogate and one past U+10FFFF. It
    // also covers an unclosed CDATA, a bare text and an attribute with no value.
    for (const char* bad : {"<a>", "<a></b>", "<a x=1/>", "<a x='1' x='2'/>", "<a/><b/>", "<a>&#0;</a>",
                            "<a>&#xD800;</a>", "<a>&#1114112;</a>", "<a><![CDATA[x</a>", "text", "<a b/>"})
        EXPECT_THROW(ReadXml(bad), std::runtime_error) << bad;
    // The reader must refuse 100000 nested unclosed elements with a runtime_error rather than fail
    // in some other way.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_THROW(ReadXml(deep), std::runtime_error);
}

// Each kind must put its fixed markers in the document (for a car, TipoRicerca T and Targa tipo A)
// and escape the values the caller gives. It must also name any required field that is missing.
TEST(ClientSearchBuilder, EveryKindFillsItsFixedMembersAndNeedsItsOwn) {
    struct Case {
        int kind;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* inDocument;
    };
    const std::vector<Case> cases = {
        {CORVANO_CAR, {{"Targa.numero", "AB123CD"}}, "<TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"AB123CD\"/>"},
        {CORVANO_MOTORCYCLE, {{"Targa.numero", "X"}}, "<Targa tipo=\"M\" numero=\"X\"/>"},
        {CORVANO_MOPED, {{"Targa.numero", "X"}}, "<Targa tipo=\"C\" numero=\"X\"/>"},
        {CORVANO_TRAILER, {{"Targa.numero", "X"}}, "<Targa tipo=\"R\" numero=\"X\"/>"},
        {CORVANO_TEST_PLATE, {{"Targa.numero", "X"}}, "<Targa numero=\"X\" isTargaProva=\"TRUE\"/>"},
        {CORVANO_FOREIGN_VEHICLE,
         {{"Targa.numero", "X"}, {"Targa.stato", "D"}, {"DataRiferimento", "01/02/2024"},
          {"TipoInfrazioneEstero", "ECCESSO_DI_VELOCITA"}},
         "<Targa numero=\"X\" stato=\"D\"/><DataRiferimento>01/02/2024</DataRiferimento>"},
        {CORVANO_DRIVING_LICENCE, {{"Targa.numero", "U1"}, {"AnteprimaPatente", "TRUE"}},
         "<Targa tipo=\"T\" numero=\"U1\"/>"},
        {CORVANO_CHASSIS, {{"Telaio.tipo", "A"}, {"Telaio.numero", "VIN"}},
         "<TipoRicerca tipo=\"L\"/><Telaio tipo=\"A\" numero=\"VIN\"/>"},
        {CORVANO_PERSON, {{"AnagraficaFisica.Cognome", "ROSSI"}, {"AnagraficaFisica.Nome", "NICOL\xc3\x92"}},
         "<TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"ROSSI\" Nome=\"NICOL\xc3\x92\"/>"},
        {CORVANO_COMPANY, {{"AnagraficaGiuridica.Denominazione", "A & B \"srl\""}},
         "<AnagraficaGiuridica Denominazione=\"A &amp; B &quot;srl&quot;\"/>"},
        {CORVANO_INSURANCE, {{"Targa.tipo", "A"}, {"Targa.numero", "X"}, {"DataRiferimento", "01/02/2024"}},
         "<TipoRicerca tipo=\"A\"/>"},
        {CORVANO_INSURANCE_INSPECTION, {{"Targa.tipo", "A"}, {"Targa.numero", "X"}, {"DataRiferimento", "d"}},
         "<TipoRicerca tipo=\"R\"/>"},
        {CORVANO_INSURANCE_OWNER, {{"Targa.tipo", "A"}, {"Targa.numero", "X"}, {"DataRiferimento", "d"}},
         "<TipoRicerca tipo=\"D\"/>"},
        {CORVANO_PASSWORD_CHANGE, {{"CambioPassword.nuovaPassword", "n<"}, {"CambioPassword.confermaPassword", "n<"}},
         "<TipoRicerca tipo=\"\"/><CambioPassword><nuovaPassword>n&lt;</nuovaPassword>"},
        {CORVANO_VPN_PASSWORD_CHANGE,
         {{"CambioPasswordVpn.nuovaPasswordVpn", "v"}, {"CambioPasswordVpn.confermaPasswordVpn", "v"}},
         "<CambioPasswordVpn><nuovaPasswordVpn>v</nuovaPasswordVpn><confermaPasswordVpn>v</confermaPasswordVpn>"},
    };
    // The expected text puts Utente before UrlWebService, which is not the map's key order, so the
    // builder decides the order itself.
    const std::map<std::string, std::string> credentials = {{"Utente", "demo"}, {"UrlWebService", "http://h/"}};
    for (const Case& c : cases) {
        // Built for the Slow list, so each document is checked to start that list's Ricerca with
        // the request date and credentials.
        const BuiltSearch s = MakeSearch(CORVANO_SLOW, c.kind, c.fields);
        const std::string doc = BuildDocument({s}, credentials, "13/12/2026");
        EXPECT_NE(doc.find(c.inDocument), std::string::npos) << c.kind << ": " << doc;
        EXPECT_NE(doc.find("<Slow><Ricerca><DataRichiesta>13/12/2026</DataRichiesta><Credenziali><Utente>demo</Utente>"
                           "<UrlWebService>http://h/</UrlWebService></Credenziali>"),
                  std::string::npos)
            << doc;
        // Every built document must also parse with the strict reader above.
        EXPECT_NO_THROW(ReadXml(doc)) << doc;
        // Each required member, left out, is named.
        for (std::size_t k = 0; k < c.fields.size(); ++k) {
            auto fewer = c.fields;
            const std::string left = fewer[k].first;
            fewer.erase(fewer.begin() + static_cast<long>(k));
            if (left == "AnteprimaPatente") continue;
            try {
                MakeSearch(CORVANO_FAST, c.kind, fewer);
                ADD_FAILURE() << c.kind << " without " << left;
            } catch (const BuildError& e) {
                EXPECT_NE(e.message.find(left), std::string::npos) << e.message;
            }
        }
    }
    // Returns the BuildError message, or empty if the search was built. An empty result means the
    // input was accepted.
    const auto refused = [](int list, int kind, std::vector<std::pair<std::string, std::string>> f) {
        try {
            MakeSearch(list, kind, f);
        } catch (const BuildError& e) {
            return e.message;
        }
        return std::string();
    };
    // A car's Targa.tipo is fixed, so a caller-given M conflicts with it.
    EXPECT_NE(refused(0, CORVANO_CAR, {{"Targa.numero", "X"}, {"Targa.tipo", "M"}}), "");
    EXPECT_NE(refused(0, CORVANO_CAR, {{"Targa.numero", "X"}, {"Targhe.numero", "M"}}).find("unknown field"),
              std::string::npos);
    EXPECT_NE(refused(0, CORVANO_CAR, {{"Targa.numero", "X\x01"}}).find("control"), std::string::npos);
    // A lone C3 byte starts a UTF-8 sequence that never ends.
    EXPECT_NE(refused(0, CORVANO_CAR, {{"Targa.numero", "\xc3"}}).find("UTF-8"), std::string::npos);
    EXPECT_NE(refused(0, 99, {}).find("unknown kind"), std::string::npos);
    // List 2 is refused, while the constants used above are accepted.
    EXPECT_NE(refused(2, CORVANO_CAR, {{"Targa.numero", "X"}}), "");
    // The same foreign-vehicle fields that build with Targa.stato D must be refused with I.
    EXPECT_NE(refused(0, CORVANO_FOREIGN_VEHICLE,
                      {{"Targa.numero", "X"}, {"Targa.stato", "I"}, {"DataRiferimento", "d"}, {"TipoInfrazioneEstero", "t"}}),
              "");
}

}  // namespace
}  // namespace corvano::client
