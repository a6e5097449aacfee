// Result documents: ISO-8859-1 text after the prolog, the per-search changes,
// and the two forms of Esito.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "common/text_encoding.h"
#include "gateway/contracts/type_registry.h"
#include "gateway/contracts/xml_reader.h"
#include "gateway/registry/latin1_xml_text.h"
#include "gateway/registry/result_documents.h"

namespace corvano::test {
namespace {

using ::testing::HasSubstr;

// Latin-1 letters stay as single bytes. Other characters become numeric references where
// references are read, in text and attribute values. Inside CDATA, where references are not
// expanded, the section is split around the reference. In comments such characters become '?', as
// do malformed bytes. The C1 control is in Latin-1 range but still becomes a reference.
TEST(Latin1XmlText, CharactersOutsideLatin1BecomeReferencesWhereTheyMeanSomething) {
    struct CaseRow {
        std::string utf8;
        std::string atteso;
    };
    const CaseRow casi[] = {
        {"<a b=\"x&amp;y\">AB123CD</a>", "<a b=\"x&amp;y\">AB123CD</a>"},            // ASCII unchanged
        {"<a>FORL\xC3\x8C \xC3\xA8</a>", "<a>FORL\xCC \xE8</a>"},                     // Latin-1 letters: one byte
        {"<a n=\"\xC5\x81\xC3\xB3""d\xC5\xBA\">\xE2\x82\xAC</a>", "<a n=\"&#321;\xF3""d&#378;\">&#8364;</a>"},
        {"<a>\xC2\x85</a>", "<a>&#133;</a>"},                                           // C1 control
        {"<a><![CDATA[x\xC5\x82y]]></a>", "<a><![CDATA[x]]>&#322;<![CDATA[y]]></a>"},
        {"<!-- \xC5\x82 --><a>\xC5\x82</a>", "<!-- ? --><a>&#322;</a>"},
        {"<a>\xF0\x9F\x9A\x97</a>", "<a>&#128663;</a>"},
        {"<a>\xFF</a>", "<a>?</a>"},                                                      // malformed UTF-8
    };
    for (const CaseRow& caso : casi) {
        SCOPED_TRACE(caso.utf8);
        EXPECT_EQ(Utf8ToLatin1Xml(caso.utf8), caso.atteso);
    }
}

TEST(ResultDocument, APrologTrustingReaderGetsTheOriginalText) {
    const std::string testo = "NICOL\xC3\x92 \xC5\x81\xC3\xB3""d\xC5\xBA \xE2\x82\xAC & <";
    pugi::xml_document origine;
    origine.append_child("r").append_child("nome").text().set(testo.c_str());
    std::ostringstream xml;
    origine.document_element().print(xml, "", pugi::format_raw);
    // The source text mixes Latin-1 letters, characters outside Latin-1 and the markup characters
    // & and <. All of them must survive the trip.
    const std::string documento = ResultDocument(xml.str());
    // rfind at position 0 tests that the prolog and the root's start tag open the document.
    ASSERT_EQ(documento.rfind(std::string(kResultPrologue) + "<r>", 0), 0u);

    // The bytes as a client receives them (Esito text -> Windows-1252 frame text):
    const std::string byteCliente = Utf8ToWin1252(EsitoResultText(documento));
    // Going through the Esito text and back to Windows-1252 must give the result document's exact
    // bytes, so that path loses nothing.
    EXPECT_EQ(byteCliente, documento);
    pugi::xml_document letto;
    // No encoding is passed, so pugixml takes the encoding from the ISO-8859-1 prolog.
    ASSERT_TRUE(letto.load_buffer(byteCliente.data(), byteCliente.size()));  // honours the ISO-8859-1 prolog
    EXPECT_EQ(std::string(letto.child("r").child("nome").text().get()), testo);
}

TEST(ResultDocument, AsciiResultIsPlainXmlWithTheProlog) {
    const std::string documento = ResultDocument("<r><targa>AB123CD</targa></r>");
    EXPECT_EQ(documento, std::string(kResultPrologue) + "<r><targa>AB123CD</targa></r>");
}

// RemoveAutoveicoloNamespace drops the default xmlns declarations from the root and its
// descendants. ReplaceSynonymItem renames only items whose type is NS2:sinonimoPersonaGiuridica,
// and it pairs the start tag with the right end tag even when items are nested inside. itemA and
// items of other types are left as they are.
TEST(ResultDocument, PerSearchChanges) {
    EXPECT_EQ(RemoveAutoveicoloNamespace(
                  "<dettaglioAutoveicoloComproprietariTrasferimentiResResponse xmlns=\"dettaglioAutoveicoloComproprietari"
                  "TrasferimentiResResponse\"><x xmlns=\"dettaglioAutoveicoloComproprietariTrasferimentiResResponse\"/>"
                  "</dettaglioAutoveicoloComproprietariTrasferimentiResResponse>"),
              "<dettaglioAutoveicoloComproprietariTrasferimentiResResponse><x/>"
              "</dettaglioAutoveicoloComproprietariTrasferimentiResResponse>");
    EXPECT_EQ(ReplaceSynonymItem("<l><item type=\"NS2:sinonimoPersonaGiuridica\"><a/></item>"
                                      "<item type=\"NS2:altro\"></item></l>"),
              "<l><sinonimoPersonaGiuridica><a/></sinonimoPersonaGiuridica>"
              "<item type=\"NS2:altro\"></item></l>");
    // Nested and empty items of other lists keep their own tags.
    EXPECT_EQ(ReplaceSynonymItem("<l><item type=\"NS2:sinonimoPersonaGiuridica\"><item x=\"1\"/>"
                                      "<item x=\"2\">v</item></item><itemA/></l>"),
              "<l><sinonimoPersonaGiuridica><item x=\"1\"/><item x=\"2\">v</item>"
              "</sinonimoPersonaGiuridica><itemA/></l>");
}

// The UTF-8 declaration and the CRLFs around the envelope are kept. The expectation also shows
// that "inf:" is removed from the text value "inf:X", not only from tag names.
TEST(ResultDocument, ReceivedSoapTextLosesEnvelopeAndNamespaces) {
    contracts::RegistryNamespaces ns;
    ns.infowsCbe = "urn:cbe";
    ns.eucaris = "urn:eucaris";
    const std::string grezza =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Header/>"
        "<SOAP-ENV:Body><inf:R xmlns:inf=\"urn:cbe\" xmlns:ns2=\"urn:eucaris\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<inf:V>inf:X M\xC3\xBCller</inf:V></inf:R></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
    EXPECT_EQ(ReceivedSoapText(grezza, ns),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<R><V>X M\xC3\xBCller</V></R>\r\n");
}

// FixRegisteredOffice returns true exactly when it changed the value. The rows fix which leading
// words are removed and which stay: for example, "MI MILANO" loses "MI " while "LA SPEZIA" is kept
// whole.
TEST(ResultDocument, TestPlateSeatLosesItsProvinceCode) {
    const contracts::ServiceContract& contratto = contracts::ContractTables().Contract("dettaglioTargaProva");
    struct CaseRow {
        std::string sede;
        std::string attesa;
    };
    const CaseRow casi[] = {
        {"MI MILANO", "MILANO"}, {"la spezia", "la spezia"}, {"LA SPEZIA", "LA SPEZIA"},
        {"ROMA", "ROMA"},        {"RM", "RM"},               {"\xC3\x88 ROMA", "\xC3\x88 ROMA"},
        {"\xC3\x88X ROMA", "ROMA"},
    };
    for (const CaseRow& caso : casi) {
        SCOPED_TRACE(caso.sede);
        contracts::Message risposta(*contratto.responseType);
        // Child is called for each step of the path to reach sedeSociale, and the lines further
        // down rely on it to build nodes that are missing.
        risposta.Child("dettaglioTargaProvaBaseOutput").Child("datiImpresa").Set("sedeSociale", caso.sede);
        EXPECT_EQ(FixRegisteredOffice(risposta), caso.sede != caso.attesa);
        EXPECT_EQ(risposta.Find("dettaglioTargaProvaBaseOutput")->Find("datiImpresa")->Get("sedeSociale"),
                  caso.attesa);
    }
    // With no output element, and then with the output element but no datiImpresa, nothing changes
    // and the result is false instead of a failure.
    contracts::Message senzaImpresa(*contratto.responseType);
    EXPECT_FALSE(FixRegisteredOffice(senzaImpresa));
    senzaImpresa.Child("dettaglioTargaProvaBaseOutput");
    EXPECT_FALSE(FixRegisteredOffice(senzaImpresa));
}

TEST(Esito, SuccessAndErrorForms) {
    // The error form is "code - text" inside CDATA, and it is kept even when the text is empty.
    EXPECT_EQ(EsitoErrorText(-2, "Errore HTTP"), "<![CDATA[-2 - Errore HTTP]]>");
    EXPECT_EQ(EsitoErrorText(0, ""), "<![CDATA[0 - ]]>");

    // The result document's bytes are Windows-1252: each one becomes its character.
    EXPECT_EQ(EsitoResultText(std::string(kResultPrologue) + "<r>FORL\xCC</r>"),
              std::string(kResultPrologue) + "<r>FORL\xC3\x8C</r>");
    EXPECT_EQ(EsitoResultText("<r>\x80</r>"), "<r>\xE2\x82\xAC</r>");
}

}  // namespace
}  // namespace corvano::test
