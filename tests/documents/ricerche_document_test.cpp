/*
 * Tests for the RicercheDocument lifecycle and its text round trips. NewRicerche builds an empty
 * Ricerche root, optionally with a declaration and empty Fast and Slow lists. ParseRicerche
 * accepts only well-formed text whose root is exactly Ricerche. On bad input it throws
 * XmlParseError (with a description and byte offset) or RicercheRootError, and the earlier content
 * is kept. DOCTYPE and undeclared entities are refused. Client bytes are read as Windows-1252 and
 * held as UTF-8. ToWin1252Xml writes them back, using character references for characters 1252
 * lacks, and XmlText gives compact UTF-8 without declaration or layout.
 */
#include "gateway/documents/ricerche_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/documents/xml_text.h"

namespace corvano {
namespace {

// A default document has no root. NewRicerche(true) adds the declaration and both lists, and a
// later NewRicerche() replaces the whole tree with a bare root.
TEST(RicercheDocument, NewDocumentHasVersionAndRoot) {
    RicercheDocument doc;
    EXPECT_FALSE(doc.GetRicerche().Exists());
    doc.NewRicerche(true);
    EXPECT_EQ(XmlText(doc.document()), "<?xml version=\"1.0\"?><Ricerche><Fast/><Slow/></Ricerche>");
    EXPECT_TRUE(doc.GetRicerche().Fast().Exists());
    doc.NewRicerche();
    EXPECT_EQ(XmlText(doc.GetRicerche().node()), "<Ricerche/>");
}

// A view taken before the move keeps working afterwards, and its writes show up in the moved-to
// document.
TEST(RicercheDocument, ViewsSurviveAMoveOfTheDocument) {
    RicercheDocument doc;
    doc.NewRicerche(true);
    TXMLRicercaType r = doc.GetRicerche().Fast().Add();
    r.set_id("a");
    RicercheDocument moved = std::move(doc);
    r.set_stato("0");
    EXPECT_EQ(XmlText(moved.GetRicerche().node()),
              "<Ricerche><Fast><Ricerca id=\"a\" stato=\"0\"/></Fast><Slow/></Ricerche>");
}

// CRLF line ends and an encoding declaration are accepted. A missing Fast and empty Fast and Slow
// elements all count zero items.
TEST(RicercheDocument, OnlySlowOrEmptyListsAreAccepted) {
    RicercheDocument doc;
    doc.ParseRicerche("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
                      "<Ricerche>\r\n  <Slow><Ricerca id=\"s\"/></Slow>\r\n</Ricerche>\r\n");
    EXPECT_EQ(doc.GetRicerche().Fast().Count(), 0u);
    EXPECT_EQ(doc.GetRicerche().Slow()[0].id(), "s");
    doc.ParseRicerche("<Ricerche><Fast/><Slow></Slow></Ricerche>");
    EXPECT_EQ(doc.GetRicerche().Fast().Count() + doc.GetRicerche().Slow().Count(), 0u);
}

// Expected byte offset, plus a substring the error description must contain.
struct BadText {
    std::string text;
    size_t offset;
    const char* about;  // a piece of the description
};

// Sample offsets: "<Ricerche><Fast>" is 16 bytes, so "</Slow>" starts at 16 and its name at 18.
// The unclosed text fails at its last byte, 15. The duplicate attribute is reported at 16, where
// the Ricerca element starts.
TEST(RicercheDocument, TextThatIsNotWellFormedGivesDescriptionAndOffset) {
    const std::vector<BadText> cases = {
        {"", 0, "No document element"},
        {"<Ricerche><Fast></Slow></Ricerche>", 18, "mismatch"},
        {"<Ricerche><Fast>", 15, "mismatch"},
        {"<Ricerche>abcd<Fast</Ricerche>", 20, "start element"},
        // Offsets count the client's single bytes, not the UTF-8 the parser saw:
        // the same as for the ASCII text above.
        {"<Ricerche>\xE0\xE8\xEC\x80<Fast</Ricerche>", 20, "start element"},
        {"<Ricerche><Fast><Ricerca a=\"1\" b=\"\" a=\"2\"/></Fast></Ricerche>", 16, "attributo duplicato"},
    };
    // Each case must throw, and what() must contain both the description and the offset in
    // decimal.
    for (const BadText& c : cases) {
        RicercheDocument doc;
        try {
            doc.ParseRicerche(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const XmlParseError& e) {
            EXPECT_EQ(e.offset(), c.offset) << c.text << ": " << e.what();
            EXPECT_NE(e.description().find(c.about), std::string::npos) << e.description();
            const std::string what = e.what();
            EXPECT_NE(what.find(e.description()), std::string::npos);
            EXPECT_NE(what.find(std::to_string(c.offset)), std::string::npos);
        }
    }
}

// Neither failure kind, parse error or wrong root, may clear the tree loaded earlier.
TEST(RicercheDocument, FailedParseKeepsThePreviousContent) {
    RicercheDocument doc;
    doc.ParseRicerche("<Ricerche><Fast><Ricerca id=\"keep\"/></Fast></Ricerche>");
    EXPECT_THROW(doc.ParseRicerche("<Ricerche>"), XmlParseError);
    EXPECT_THROW(doc.ParseRicerche("<Altro/>"), RicercheRootError);
    EXPECT_EQ(doc.GetRicerche().Fast()[0].id(), "keep");
}

// Worked offsets: the declaration plus its newline is 22 bytes, and that is where the second
// DOCTYPE starts. "&x;" inside the id attribute starts at 29. The bare "&" follows "A " at 18.
// Malformed numeric references and references missing their ";" are reported where they begin.
TEST(RicercheDocument, DoctypeAndUndeclaredEntitiesAreRefused) {
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"<!DOCTYPE Ricerche [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Ricerche><Fast>&x;</Fast></Ricerche>", 0},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE Ricerche SYSTEM \"http://example.invalid/r.dtd\"><Ricerche/>", 22},
        {"<!DOCTYPE Ricerche><Ricerche/>", 0},
        {"<Ricerche><Fast><Ricerca id=\"&x;\"/></Fast></Ricerche>", 29},
        {"<Ricerche><Fast>&nbsp;</Fast></Ricerche>", 16},
        {"<Ricerche><Fast>A & B</Fast></Ricerche>", 18},
        {"<Ricerche><Fast>&#xZZ;</Fast></Ricerche>", 16},
        {"<Ricerche><Fast>&amp</Fast></Ricerche>", 16},
    };
    for (const auto& [text, offset] : cases) {
        RicercheDocument doc;
        try {
            doc.ParseRicerche(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const XmlParseError& e) {
            EXPECT_EQ(e.offset(), offset) << text << ": " << e.what();
        }
    }
}

// Predefined and numeric references in attributes are resolved. Inside CDATA, "&x;" and "&" stay
// literal, and the comment and processing instruction add nothing to the text.
TEST(RicercheDocument, PredefinedAndCharacterReferencesAreRead) {
    RicercheDocument doc;
    doc.ParseRicerche(
        "<Ricerche><Fast><Ricerca id=\"&lt;&gt;&amp;&apos;&quot;&#65;&#x42;\">"
        "<DataRichiesta><![CDATA[&x; & ]]><!-- & --><?pi & ?></DataRichiesta></Ricerca></Fast></Ricerche>");
    const TXMLRicercaType r = doc.GetRicerche().Fast()[0];
    EXPECT_EQ(r.id(), "<>&'\"AB");
    EXPECT_EQ(r.DataRichiesta(), "&x; & ");
}

// what() names both the problem and the root element actually found. The check is case-sensitive,
// so "ricerche" is refused too.
TEST(RicercheDocument, RootOtherThanRicercheIsRefused) {
    RicercheDocument doc;
    try {
        doc.ParseRicerche("<richiestaConnessioneVpn/>");
        FAIL() << "accepted";
    } catch (const RicercheRootError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("non è un Ricerche"), std::string::npos) << what;
        EXPECT_NE(what.find("richiestaConnessioneVpn"), std::string::npos) << what;
    }
    EXPECT_THROW(doc.ParseRicerche("<ricerche/>"), RicercheRootError);
}

// Windows-1252 bytes of the client's text: à è é ì ò ù ° € Š “ ”
constexpr const char* kAccents = "\xE0\xE8\xE9\xEC\xF2\xF9\xB0\x80\x8A\x93\x94";

// The bytes are read as Windows-1252 even though the declaration says ISO-8859-1. The getter
// returns UTF-8, and ToWin1252Xml reproduces the original Ricerca bytes exactly, attribute order
// and empty-element form included.
TEST(RicercheDocument, Windows1252TextIsReadAsUtf8AndWrittenBackByteForByte) {
    const std::string ricerca = std::string("<Ricerca id=\"{1}\"><AnagraficaFisica Cognome=\"") + kAccents +
                                "\" Nome=\"Nicol\xF2\"/><Esito stato=\"1\">" + kAccents + "</Esito></Ricerca>";
    RicercheDocument doc;
    doc.ParseRicerche("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Ricerche><Fast>" + ricerca +
                      "</Fast></Ricerche>");
    const TXMLRicercaType r = doc.GetRicerche().Fast()[0];
    EXPECT_EQ(r.AnagraficaFisica().Cognome(),
              "\xC3\xA0\xC3\xA8\xC3\xA9\xC3\xAC\xC3\xB2\xC3\xB9\xC2\xB0\xE2\x82\xAC\xC5\xA0\xE2\x80\x9C\xE2\x80\x9D");
    EXPECT_EQ(r.AnagraficaFisica().Nome(), "Nicol\xC3\xB2");
    EXPECT_EQ(ToWin1252Xml(r.node()), ricerca);
}

// Characters missing from Windows-1252 are written as decimal character references, characters it
// has become single bytes, and <&> is escaped. Parsing that output gives the same UTF-8 values and
// the same text again, so the round trip is stable.
TEST(RicercheDocument, CharactersOutsideWindows1252BecomeCharacterReferences) {
    RicercheDocument doc;
    doc.NewRicerche(true);
    TXMLRicercaType r = doc.GetRicerche().Fast().Add();
    // Ł ł (U+0141, U+0142), € (in 1252), 😀 (U+1F600)
    r.AnagraficaFisica().set_Cognome("\xC5\x81\xC3\xB3""d\xC5\xBA");
    r.Esito().set_Text("Wroc\xC5\x82" "aw \xE2\x82\xAC \xF0\x9F\x98\x80 <&>");
    const std::string text = ToWin1252Xml(doc.GetRicerche().node());
    EXPECT_EQ(text,
              "<Ricerche><Fast><Ricerca><AnagraficaFisica Cognome=\"&#321;\xF3" "d&#378;\"/>"
              "<Esito>Wroc&#322;aw \x80 &#128512; &lt;&amp;&gt;</Esito></Ricerca></Fast><Slow/></Ricerche>");
    // A client sending it back gets the same characters.
    RicercheDocument back;
    back.ParseRicerche(text);
    const TXMLRicercaType again = back.GetRicerche().Fast()[0];
    EXPECT_EQ(again.AnagraficaFisica().Cognome(), r.AnagraficaFisica().Cognome());
    EXPECT_EQ(again.Esito().Text(), r.Esito().Text());
    EXPECT_EQ(ToWin1252Xml(back.GetRicerche().node()), text);
}

// Whitespace-only text between elements is dropped, attribute order (md5 before id) and the empty
// md5 are kept, and the single input byte comes out as two UTF-8 bytes.
TEST(RicercheDocument, XmlTextIsTheUtf8ElementWithoutDeclarationOrLayout) {
    RicercheDocument doc;
    doc.ParseRicerche("<?xml version=\"1.0\"?>\n<Ricerche>\n\t<Fast>\n\t\t<Ricerca md5=\"\" id=\"a\">"
                      "<Targa numero=\"\xC8\"/>\n\t\t</Ricerca>\n\t</Fast>\n</Ricerche>\n");
    const TXMLRicercaType r = doc.GetRicerche().Fast()[0];
    EXPECT_EQ(XmlText(r.node()), "<Ricerca md5=\"\" id=\"a\"><Targa numero=\"\xC3\x88\"/></Ricerca>");
}

}  // namespace
}  // namespace corvano
