// The CONNECT request document and the switches of the service, in process.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "vpnlink/richiesta_connessione_vpn.h"
#include "vpnlink/service_lunvek.h"

namespace corvano {
namespace {

// Tests, in process, the reader and writer of the CONNECT request document and the parser of the
// service's switches. LoadRichiestaConnessioneVpn fills a pugixml document from text and throws
// RichiestaConnessioneVpnParseError on text it cannot read. GetrichiestaConnessioneVpn then wraps
// the root: it throws RichiestaConnessioneVpnRootError when the root is not
// richiestaConnessioneVpn, and creates that root in an empty document. The wrapper's readers
// return a child's whole text in UTF-8 and create a missing child on first read; its writers
// replace a child's text. ReadLunvekSwitches turns an argument list into a port and a log setting.
TEST(RichiestaConnessioneVpnTest, ReadsBothValuesWhateverTheirOrder) {
    const struct {
        const char* name;
        std::string text;
        // The expected readings, compared byte for byte in UTF-8; an empty expectation also covers
        // a child that is absent, since reading it creates it empty.
        std::string utente, password;  // UTF-8
    } cases[] = {
        {"both, blanks kept",
         "<richiestaConnessioneVpn><utenteCisco> mario </utenteCisco><passwordCisco>\tpw </passwordCisco>"
         "</richiestaConnessioneVpn>",
         " mario ", "\tpw "},
        {"reversed order",
         "<richiestaConnessioneVpn><passwordCisco>p</passwordCisco><utenteCisco>u</utenteCisco>"
         "</richiestaConnessioneVpn>",
         "u", "p"},
        {"names are case-sensitive",
         "<richiestaConnessioneVpn><UtenteCisco>u</UtenteCisco><passwordcisco>p</passwordcisco>"
         "</richiestaConnessioneVpn>",
         "", ""},
        {"Windows-1252 text", "<richiestaConnessioneVpn><utenteCisco>Nicol\xF2 \x80</utenteCisco></richiestaConnessioneVpn>",
         "Nicol\xC3\xB2 \xE2\x82\xAC", ""},
        {"declared encoding is not applied again",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><richiestaConnessioneVpn><utenteCisco>\xE8</utenteCisco>"
         "</richiestaConnessioneVpn>",
         "\xC3\xA8", ""},
        {"the whole text, however the parser splits it",
         "<richiestaConnessioneVpn><utenteCisco>a&amp;<![CDATA[<b>]]></utenteCisco>"
         "<passwordCisco>p<!-- nota -->w<![CDATA[]]>&lt;d</passwordCisco></richiestaConnessioneVpn>",
         "a&<b>", "pw<d"},
    };
    // Each case loads into its own document, so a child created by one case's read cannot show up
    // in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pugi::xml_document document;
        // Text bytes that are not valid UTF-8 come back converted, as the Windows-1252 case shows;
        // an encoding declaration in the text does not change that reading.
        LoadRichiestaConnessioneVpn(document, c.text);
        TXMLRichiestaConnessioneVpnType richiesta = GetrichiestaConnessioneVpn(document);
        // The last case joins every piece of a child: "a&amp;" plus the CDATA "<b>" gives "a&<b>";
        // the comment is dropped and the empty CDATA adds nothing, so "p", "w" and "&lt;d" give
        // "pw<d".
        EXPECT_EQ(richiesta.utenteCisco(), c.utente);
        EXPECT_EQ(richiesta.passwordCisco(), c.password);
    }
}

TEST(RichiestaConnessioneVpnTest, MissingChildIsCreatedEmptyOnFirstRead) {
    pugi::xml_document document;
    LoadRichiestaConnessioneVpn(document, "<richiestaConnessioneVpn><utenteCisco>u</utenteCisco></richiestaConnessioneVpn>");
    TXMLRichiestaConnessioneVpnType richiesta = GetrichiestaConnessioneVpn(document);
    // Right after loading, the password child does not exist yet.
    EXPECT_FALSE(document.document_element().child("passwordCisco"));
    EXPECT_EQ(richiesta.passwordCisco(), "");
    // The first read has added the child to the document: reading has a side effect on the tree.
    EXPECT_TRUE(document.document_element().child("passwordCisco"));
    // A second read finds the child just created and still returns empty text.
    EXPECT_EQ(richiesta.passwordCisco(), "");
    // The other child keeps its text.
    EXPECT_EQ(richiesta.utenteCisco(), "u");
}

// Both kinds of failure are checked: text that does not parse, and text that parses but has the
// wrong root.
TEST(RichiestaConnessioneVpnTest, UnreadableTextsAreRefused) {
    const std::vector<std::string> malformed = {
        "", "   ", "<richiestaConnessioneVpn>", "<richiestaConnessioneVpn/><altro/>", "testo",
        "<richiestaConnessioneVpn/>testo", "testo<richiestaConnessioneVpn/>",
        "<!DOCTYPE richiestaConnessioneVpn><richiestaConnessioneVpn/>",
    };
    for (const auto& text : malformed) {
        SCOPED_TRACE(text);
        pugi::xml_document document;
        // Empty or blank text, an unclosed root, two roots, text outside the root and a DOCTYPE
        // all fail in the loader itself.
        EXPECT_THROW(LoadRichiestaConnessioneVpn(document, text), RichiestaConnessioneVpnParseError);
    }
    // These parse: another name, another case, or a namespace prefix on the right local name, so
    // only GetrichiestaConnessioneVpn refuses them.
    for (const std::string text : {"<altro/>", "<RichiestaConnessioneVpn/>", "<ns:richiestaConnessioneVpn xmlns:ns=\"u\"/>"}) {
        SCOPED_TRACE(text);
        pugi::xml_document document;
        LoadRichiestaConnessioneVpn(document, text);
        EXPECT_THROW(GetrichiestaConnessioneVpn(document), RichiestaConnessioneVpnRootError);
    }
}

TEST(RichiestaConnessioneVpnTest, ClientBuildsTheDocumentWithTheWriters) {
    pugi::xml_document built;
    // On an empty document the wrapper creates the root, which the next line checks.
    TXMLRichiestaConnessioneVpnType richiesta = GetrichiestaConnessioneVpn(built);
    EXPECT_STREQ(built.document_element().name(), "richiestaConnessioneVpn");
    // "&" and "<" are escaped when saved and restored when read back.
    richiesta.set_utenteCisco("mario & figli");
    richiesta.set_passwordCisco("<Segreta1>");
    // The second write replaces the first rather than adding a child, as the count of two children
    // at the end shows.
    richiesta.set_passwordCisco("Segreta2");
    std::ostringstream text;
    // Raw format with no declaration gives a single line of text, the form a client would send.
    built.save(text, "", pugi::format_raw | pugi::format_no_declaration);

    pugi::xml_document read;
    LoadRichiestaConnessioneVpn(read, text.str());
    TXMLRichiestaConnessioneVpnType back = GetrichiestaConnessioneVpn(read);
    EXPECT_EQ(back.utenteCisco(), "mario & figli");
    EXPECT_EQ(back.passwordCisco(), "Segreta2");
    EXPECT_EQ(std::distance(read.document_element().begin(), read.document_element().end()), 2);
}

// Case by case: the port defaults to 1525 when the switch is absent, empty, not a number or out of
// range (70000); switch letters match in either case; only the first two arguments are looked at;
// and the value is everything after the first colon, so "/l:a:b" gives "a:b".
TEST(LunvekSwitchesTest, PortAndLogFromTheFirstTwoArguments) {
    const struct {
        std::vector<std::string> args;
        int port;
        std::string log;
    } cases[] = {
        {{}, 1525, ""},
        {{"/p:1525"}, 1525, ""},
        {{"/P:2000"}, 2000, ""},
        {{"/p:abc"}, 1525, ""},
        {{"/p:"}, 1525, ""},
        {{"/p:70000"}, 1525, ""},
        {{"/p:2000", "/L:si"}, 2000, "si"},
        {{"/l:1", "/p:3000"}, 3000, "1"},
        {{"/l", "/p:3000"}, 3000, ""},           // no colon: no switch
        {{"/l:", "/p:3000"}, 3000, ""},
        {{"/p:3000", "/x:1", "/l:1"}, 3000, ""},  // the third argument is not examined
        {{"", "/p:4000"}, 4000, ""},
        {{"/l:a:b"}, 1525, "a:b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const LunvekSwitches s = ReadLunvekSwitches(c.args);
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.log, c.log);
    }
}

}  // namespace
}  // namespace corvano
