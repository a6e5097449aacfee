/*
 * Tests for the view binding over a parsed Ricerche tree, plus the table of search kinds.
 * RicercheDocument parses or builds the tree, and GetRicerche gives a root view whose Fast() and
 * Slow() are lists of Ricerca item views. Getters on absent members return empty strings and leave
 * the document untouched. Setters create missing elements on first write, in the binding's member
 * order rather than call order, and refuse to write through an unbound view. Lists count only
 * Ricerca children, create their container element on the first Add, and AddCopy deep-copies an
 * item into another document.
 */
#include "gateway/documents/ricerche_binding.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "gateway/core/search_kinds.h"
#include "gateway/documents/ricerche_document.h"
#include "gateway/documents/xml_text.h"

namespace corvano {
namespace {

// A fresh document is built per call, so a parse error propagates out of the test instead of
// leaving a partly filled object behind. Returning by value needs RicercheDocument to be movable
// or copyable.
RicercheDocument Parse(const std::string& text) {
    RicercheDocument doc;
    doc.ParseRicerche(text);
    return doc;
}

// Every member the binding exposes appears once with its own value, so a getter that reads the
// wrong element or attribute shows up as a mismatch. SiglaStatoEsteroNascita is present but empty,
// which checks that an existing empty attribute also reads as "".
constexpr const char* kFullRicerca =
    "<Ricerche><Fast>"
    "<Ricerca id=\"{X}\" stato=\"0\" md5=\"ABC\">"
    "<DataRichiesta>10/03/2024</DataRichiesta>"
    "<Credenziali><Utente>u1</Utente><PasswordUtente>p1</PasswordUtente>"
    "<UtenteCisco>uc</UtenteCisco><PasswordCisco>pc</PasswordCisco>"
    "<NomeConnessione>vpn.example</NomeConnessione><UrlWebService>https://ws/</UrlWebService>"
    "<UrlWebServiceCambioPassword>https://pw/</UrlWebServiceCambioPassword></Credenziali>"
    "<TipoRicerca tipo=\"T\"/>"
    "<Targa tipo=\"A\" numero=\"AB123CD\" stato=\"I\" isTargaProva=\"FALSE\"/>"
    "<AnagraficaFisica Cognome=\"Rossi\" Nome=\"Mario\" ComuneNascita=\"Roma\" "
    "SiglaProvinciaNascita=\"RM\" SiglaStatoEsteroNascita=\"\" DataNascita=\"01/02/1970\"/>"
    "<AnagraficaGiuridica Denominazione=\"ACME\" OrigineSede=\"I\" SiglaProvinciaSede=\"MI\" "
    "ComuneSede=\"Milano\" CodiceSinonimia=\"C1\" ProgressivoSinonimia=\"2\"/>"
    "<DataRiferimento>09/03/2024</DataRiferimento>"
    "<Telaio tipo=\"M\" numero=\"VIN1\"/>"
    "<Pdf>true</Pdf><TipoInfrazioneEstero>3</TipoInfrazioneEstero>"
    "<AnteprimaPatente>TRUE</AnteprimaPatente><GoogleTranslateApiKey>k</GoogleTranslateApiKey>"
    "<CambioPassword><nuovaPassword>n1</nuovaPassword><confermaPassword>c1</confermaPassword></CambioPassword>"
    "<CambioPasswordVpn><nuovaPasswordVpn>n2</nuovaPasswordVpn><confermaPasswordVpn>c2</confermaPasswordVpn>"
    "</CambioPasswordVpn>"
    "<Esito stato=\"1\">risultato</Esito>"
    "</Ricerca></Fast></Ricerche>";

// Each pair is (value read, expected value). The pairs carry no names, so the index printed on
// failure is what identifies the member that broke.
TEST(RicercheBinding, ReadsEveryMemberByItsName) {
    const RicercheDocument doc = Parse(kFullRicerca);
    const TXMLRicercaType r = doc.GetRicerche().Fast()[0];
    const std::vector<std::pair<std::string, std::string>> cases = {
        {r.id(), "{X}"}, {r.stato(), "0"}, {r.md5(), "ABC"}, {r.DataRichiesta(), "10/03/2024"},
        {r.Credenziali().Utente(), "u1"}, {r.Credenziali().PasswordUtente(), "p1"},
        {r.Credenziali().UtenteCisco(), "uc"}, {r.Credenziali().PasswordCisco(), "pc"},
        {r.Credenziali().NomeConnessione(), "vpn.example"}, {r.Credenziali().UrlWebService(), "https://ws/"},
        {r.Credenziali().UrlWebServiceCambioPassword(), "https://pw/"},
        {r.TipoRicerca().tipo(), "T"},
        {r.Targa().tipo(), "A"}, {r.Targa().numero(), "AB123CD"}, {r.Targa().stato(), "I"},
        {r.Targa().isTargaProva(), "FALSE"},
        {r.AnagraficaFisica().Cognome(), "Rossi"}, {r.AnagraficaFisica().Nome(), "Mario"},
        {r.AnagraficaFisica().ComuneNascita(), "Roma"}, {r.AnagraficaFisica().SiglaProvinciaNascita(), "RM"},
        {r.AnagraficaFisica().SiglaStatoEsteroNascita(), ""}, {r.AnagraficaFisica().DataNascita(), "01/02/1970"},
        {r.AnagraficaGiuridica().Denominazione(), "ACME"}, {r.AnagraficaGiuridica().OrigineSede(), "I"},
        {r.AnagraficaGiuridica().SiglaProvinciaSede(), "MI"}, {r.AnagraficaGiuridica().ComuneSede(), "Milano"},
        {r.AnagraficaGiuridica().CodiceSinonimia(), "C1"}, {r.AnagraficaGiuridica().ProgressivoSinonimia(), "2"},
        {r.DataRiferimento(), "09/03/2024"}, {r.Telaio().tipo(), "M"}, {r.Telaio().numero(), "VIN1"},
        {r.Pdf(), "true"}, {r.TipoInfrazioneEstero(), "3"}, {r.AnteprimaPatente(), "TRUE"},
        {r.GoogleTranslateApiKey(), "k"},
        {r.CambioPassword().nuovaPassword(), "n1"}, {r.CambioPassword().confermaPassword(), "c1"},
        {r.CambioPasswordVpn().nuovaPasswordVpn(), "n2"}, {r.CambioPasswordVpn().confermaPasswordVpn(), "c2"},
        {r.Esito().stato(), "1"}, {r.Esito().Text(), "risultato"},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
}

// ID differs from id, and lower-case targa differs from Targa, so none of them match. The Targa
// element does exist but has only Numero, so numero still reads empty.
TEST(RicercheBinding, NamesAreCaseSensitive) {
    const RicercheDocument doc =
        Parse("<Ricerche><Fast><Ricerca ID=\"x\"><targa numero=\"N\"/><Targa Numero=\"M\"/></Ricerca></Fast></Ricerche>");
    const TXMLRicercaType r = doc.GetRicerche().Fast()[0];
    EXPECT_EQ(r.id(), "");
    EXPECT_EQ(r.Targa().numero(), "");
}

// Fast is missing entirely and the one Slow item has no attributes or children. Every getter is
// read, including those on views of absent children, and the serialized text is compared with the
// text from before. This proves that reads never create elements and that only setters do.
TEST(RicercheBinding, AbsentMembersReadEmptyAndReadingDoesNotChangeTheDocument) {
    RicercheDocument doc = Parse("<Ricerche><Slow><Ricerca/></Slow></Ricerche>");
    const std::string before = XmlText(doc.document());
    const TXMLRicercheType root = doc.GetRicerche();
    EXPECT_EQ(root.Fast().Count(), 0u);
    EXPECT_FALSE(root.Fast().Exists());
    const TXMLRicercaType r = root.Slow()[0];
    std::string all = r.id() + r.stato() + r.md5() + r.DataRichiesta() + r.DataRiferimento() + r.Pdf() +
                      r.TipoInfrazioneEstero() + r.AnteprimaPatente() + r.GoogleTranslateApiKey() +
                      r.Credenziali().Utente() + r.Credenziali().UrlWebService() + r.TipoRicerca().tipo() +
                      r.Targa().numero() + r.Targa().stato() + r.AnagraficaFisica().Cognome() +
                      r.AnagraficaGiuridica().Denominazione() + r.Telaio().numero() +
                      r.CambioPassword().nuovaPassword() + r.CambioPasswordVpn().nuovaPasswordVpn() +
                      r.Esito().stato() + r.Esito().Text();
    EXPECT_EQ(all, "");
    EXPECT_FALSE(r.Targa().Exists());
    // A view of an absent child wraps a null node, which converts to false.
    EXPECT_FALSE(r.Esito().node());
    EXPECT_EQ(XmlText(doc.document()), before);
}

// Call order and member order differ here. UrlWebService is set before Utente, and Esito before
// DataRichiesta, yet the output lists Utente first and DataRichiesta ahead of Esito. The
// attributes id and stato are also set in the same order they appear in.
TEST(RicercheBinding, SettersCreateMissingMembersInMemberOrder) {
    RicercheDocument doc;
    doc.NewRicerche();
    TXMLRicercaType r = doc.GetRicerche().Slow().Add();
    // Written in an order unlike the binding's; the elements still come out in it.
    r.Esito().set_stato("2");
    // CDATA markup passed as text is escaped on output (&lt;, &amp;, &gt;) rather than becoming a
    // real CDATA section.
    r.Esito().set_Text("<![CDATA[-2 - errore & co]]>");
    r.set_Pdf("TRUE");
    r.Targa().set_numero("AB123CD");
    r.set_DataRichiesta("10/03/2024");
    r.Credenziali().set_UrlWebService("https://ws/");
    r.Credenziali().set_Utente("u");
    r.set_id("{ID}");
    r.set_stato("0");
    EXPECT_EQ(XmlText(doc.GetRicerche().node()),
              "<Ricerche><Slow><Ricerca id=\"{ID}\" stato=\"0\"><DataRichiesta>10/03/2024</DataRichiesta>"
              "<Credenziali><Utente>u</Utente><UrlWebService>https://ws/</UrlWebService></Credenziali>"
              "<Targa numero=\"AB123CD\"/><Pdf>TRUE</Pdf>"
              "<Esito stato=\"2\">&lt;![CDATA[-2 - errore &amp; co]]&gt;</Esito></Ricerca></Slow></Ricerche>");
    // Markup written as Esito text is data: it reads back verbatim.
    EXPECT_EQ(r.Esito().Text(), "<![CDATA[-2 - errore & co]]>");
}

// Setters on existing members overwrite them in place. Setting "" empties nuovaPassword, so n1
// disappears from the output, while set_Text on Esito keeps its stato attribute. The find == rfind
// checks prove that no second element was added.
TEST(RicercheBinding, SettersReplaceExistingValues) {
    RicercheDocument doc = Parse(kFullRicerca);
    TXMLRicercaType r = doc.GetRicerche().Fast()[0];
    r.set_id("{NEW}");
    r.CambioPassword().set_nuovaPassword("");
    r.CambioPassword().set_confermaPassword("");
    r.Esito().set_Text("altro");
    r.Targa().set_numero("ZZ999ZZ");
    EXPECT_EQ(r.id(), "{NEW}");
    EXPECT_EQ(r.CambioPassword().nuovaPassword(), "");
    EXPECT_EQ(r.Targa().numero(), "ZZ999ZZ");
    const std::string xml = XmlText(r.node());
    EXPECT_EQ(xml.find("n1"), std::string::npos);
    EXPECT_NE(xml.find("<Esito stato=\"1\">altro</Esito>"), std::string::npos);
    // One element of each, not a second one added beside the first.
    EXPECT_EQ(xml.find("<CambioPassword>"), xml.rfind("<CambioPassword>"));
    EXPECT_EQ(xml.find("<Targa "), xml.rfind("<Targa "));
}

// Two copies of a view of a not-yet-existing Targa must share the element the first write creates.
// Otherwise b would create a second Targa, and the select_nodes count would be 2. Fast is likewise
// created once by Add.
TEST(RicercheBinding, CopiesOfAnAbsentChildViewCreateItOnce) {
    RicercheDocument doc;
    doc.NewRicerche();
    TXMLRicercaType r = doc.GetRicerche().Fast().Add();
    TXMLTargaType a = r.Targa();
    TXMLTargaType b = a;
    a.set_numero("N1");
    EXPECT_EQ(b.numero(), "N1");  // the copy sees the element its twin created
    b.set_tipo("A");
    EXPECT_EQ(r.node().select_nodes("Targa").size(), 1u);
    EXPECT_EQ(r.Targa().tipo(), "A");
    EXPECT_EQ(doc.GetRicerche().node().select_nodes("Fast").size(), 1u);
}

// A default-constructed view reads "" everywhere, even through a child view. Any write, direct or
// through a child, throws logic_error instead of creating nodes in no document.
TEST(RicercheBinding, WritingThroughAnUnboundViewIsRefused) {
    TXMLRicercaType unbound;
    EXPECT_EQ(unbound.id(), "");
    EXPECT_EQ(unbound.Targa().numero(), "");
    EXPECT_THROW(unbound.set_id("x"), std::logic_error);
    EXPECT_THROW(unbound.Targa().set_numero("x"), std::logic_error);
}

// Collects the id of each item by index from 0 to Count()-1, so list order can be compared after
// edits.
std::vector<std::string> Ids(const RicercaListBinding& list) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < list.Count(); ++i) ids.push_back(list[i].id());
    return ids;
}

// Trace of the edits: Add gives a b d, Insert(2) gives a b c d, Insert(0) gives 0 a b c d, and
// Insert(5) (equal to Count) appends e. Get(6) on six items is out of range, and so is Insert(7);
// Insert(6) would still be allowed.
TEST(RicercheBinding, ListIndexCountAddInsertRemove) {
    // Items count only the Ricerca children; other elements in the list are skipped.
    RicercheDocument doc = Parse(
        "<Ricerche><Fast><Altro/><Ricerca id=\"a\"/><Ricerca id=\"b\"/></Fast></Ricerche>");
    TXMLFastType fast = doc.GetRicerche().Fast();
    EXPECT_EQ(Ids(fast), (std::vector<std::string>{"a", "b"}));
    fast.Add().set_id("d");
    fast.Insert(2).set_id("c");
    fast.Insert(0).set_id("0");
    fast.Insert(fast.Count()).set_id("e");
    EXPECT_EQ(Ids(fast), (std::vector<std::string>{"0", "a", "b", "c", "d", "e"}));
    EXPECT_EQ(fast.Get(3).id(), "c");
    EXPECT_THROW(fast.Get(6), std::out_of_range);
    EXPECT_THROW(fast.Insert(7), std::out_of_range);

    // Remove returns true after detaching "a". When the view belongs to a different list (Fast,
    // not Slow), it returns false and changes nothing.
    EXPECT_TRUE(fast.Remove(fast[1]));
    EXPECT_EQ(Ids(fast), (std::vector<std::string>{"0", "b", "c", "d", "e"}));
    EXPECT_FALSE(doc.GetRicerche().Slow().Remove(fast[0]));  // not an item of Slow
    EXPECT_EQ(fast.Count(), 5u);
}

// On a bare root, Get and Insert on a missing list throw without creating it, as the unchanged
// "<Ricerche/>" shows. Only Add creates the container, and Fast lands before the earlier-created
// Slow because of member order.
TEST(RicercheBinding, ListIsCreatedOnFirstAddOnly) {
    RicercheDocument doc;
    doc.NewRicerche();
    const TXMLRicercheType root = doc.GetRicerche();
    EXPECT_THROW(root.Slow().Get(0), std::out_of_range);
    EXPECT_THROW(root.Slow().Insert(1), std::out_of_range);
    EXPECT_EQ(XmlText(root.node()), "<Ricerche/>");
    root.Slow().Add();
    root.Fast().Add();  // goes before Slow
    EXPECT_EQ(XmlText(root.node()), "<Ricerche><Fast><Ricerca/></Fast><Slow><Ricerca/></Slow></Ricerche>");
}

// AddCopy must produce a node owned by the server document (same root). Edits to it must not reach
// the original, and it must still read correctly after the client document is replaced. An unbound
// source throws invalid_argument.
TEST(RicercheBinding, DeepCopyIntoAnotherDocumentIsIndependent) {
    RicercheDocument client = Parse(kFullRicerca);
    TXMLRicercaType original = client.GetRicerche().Fast()[0];
    const std::string originalXml = XmlText(original.node());

    RicercheDocument server;
    server.NewRicerche(true);
    TXMLRicercaType copy = server.GetRicerche().Fast().AddCopy(original);
    EXPECT_EQ(XmlText(copy.node()), originalXml);
    EXPECT_EQ(copy.node().root(), server.document().root());

    copy.set_id("{SERVER}");
    copy.Credenziali().set_PasswordUtente("changed");
    EXPECT_EQ(original.id(), "{X}");
    EXPECT_EQ(original.Credenziali().PasswordUtente(), "p1");

    // The copy outlives the document it came from.
    client = RicercheDocument();
    EXPECT_EQ(copy.Targa().numero(), "AB123CD");
    EXPECT_EQ(copy.Esito().Text(), "risultato");
    EXPECT_THROW(server.GetRicerche().Slow().AddCopy(TXMLRicercaType()), std::invalid_argument);
}

// Text joins the text and CDATA children ("ab" + "cd" + "<e>") and skips the comment node between
// them.
TEST(RicercheBinding, TextSplitByACommentReadsWhole) {
    const RicercheDocument doc =
        Parse("<Ricerche><Fast><Ricerca><Esito>ab<!-- x -->cd<![CDATA[<e>]]></Esito></Ricerca></Fast></Ricerche>");
    EXPECT_EQ(doc.GetRicerche().Fast()[0].Esito().Text(), "abcd<e>");
}

// SearchKinds() yields the kinds in a fixed order. SearchKindOfLetter matches the letter
// case-sensitively, and returns nullptr for an unknown letter or an empty string.
TEST(SearchKinds, LettersInTheirOrderAndLookup) {
    std::string codes;
    for (const SearchKind& kind : SearchKinds()) codes += kind.letter;
    EXPECT_EQ(codes, "TFGARLD");
    ASSERT_NE(SearchKindOfLetter("D"), nullptr);
    EXPECT_EQ(SearchKindOfLetter("D")->label, "Assicurazione Dati Anagrafici");
    EXPECT_EQ(SearchKindOfLetter("R")->label, "Assicurazione Revisione");
    EXPECT_EQ(SearchKindOfLetter("t"), nullptr);
    EXPECT_EQ(SearchKindOfLetter(""), nullptr);
}

}  // namespace
}  // namespace corvano
