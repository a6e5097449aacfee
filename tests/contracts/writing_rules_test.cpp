// Which fields a written object shows, how values look, and where elements
// are qualified.
#include <gtest/gtest.h>

#include "gateway/contracts/type_registry.h"
#include "gateway/contracts/xml_writer.h"
#include "tests/contracts/contracts_test_support.h"

namespace corvano::contracts {
namespace {

using testing::Compact;
using testing::ContractOf;
using testing::RequestText;

constexpr const char* kPerson = "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita";

// Fields never set and text fields set to "" produce no element, and missing mandatory fields
// raise no error. The boolean pdf is written as false without being set.
TEST(WritingRules, UnsetEmptyAndAbsentFieldsAreLeftOut) {
    const ServiceContract& contract = ContractOf(kPerson);
    Message r = contract.NewRequest();
    // Child creates each nested object on first use, which also marks it present.
    Message& a = r.Child("ambitoPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita").Child("anagraficaRicerca");
    // cognome: mandatory, left empty. nome: optional, set to an empty text.
    // dataNascita: mandatory date, absent. luogoNascitaItaliano: mandatory object, absent.
    a.Set("nome", "");
    // SetEnum takes the identifier; here identifier and XML name are both "E".
    a.SetEnum("origineNascita", "E");
    a.Set("siglaStatoEsteroNascita", "D");
    EXPECT_EQ(RequestText(contract, r),
              Compact("<ns1:dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaRequest"
                      " xmlns:ns1=\"http://www.dtt.it/xsd/INFOWS\">"
                      "<ns1:ambitoPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita>"
                      "<ns1:anagraficaRicerca><ns1:origineNascita>E</ns1:origineNascita>"
                      "<ns1:siglaStatoEsteroNascita>D</ns1:siglaStatoEsteroNascita></ns1:anagraficaRicerca>"
                      "</ns1:ambitoPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita>"
                      "<ns1:pdf>false</ns1:pdf>"
                      "</ns1:dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaRequest>"));
}

// Objects made present with Child are written even when they hold nothing, as self-closing
// elements. An empty text field inside them is still dropped.
TEST(WritingRules, PresentObjectsAreWrittenEvenWhenEmpty) {
    // The moped search with an empty plate still sends targa, as an empty element;
    // the login with no PIN is an empty element; a false pdf is written.
    const ServiceContract& contract = ContractOf("dettaglioCiclomotoreConComproprietariTrasferimentiRes");
    Message r = contract.NewRequest();
    r.Child("login");
    // numeroTarga set to "" is dropped, so targa is written as "<ns1:targa/>".
    r.Child("dettaglioCiclomotoreBaseInput").Child("targa").Set("numeroTarga", "");
    EXPECT_EQ(RequestText(contract, r),
              Compact("<ns1:dettaglioCiclomotoreComproprietariTrasferimentiResRequest"
                      " xmlns:ns1=\"http://www.dtt.it/xsd/INFOWS\"><ns1:login/>"
                      "<ns1:dettaglioCiclomotoreBaseInput><ns1:targa/></ns1:dettaglioCiclomotoreBaseInput>"
                      "<ns1:pdf>false</ns1:pdf></ns1:dettaglioCiclomotoreComproprietariTrasferimentiResRequest>"));
}

TEST(WritingRules, EnumerationsAreAlwaysWrittenByXmlName) {
    // Never-set enumerations go out as their first value; the CBE request's
    // header decimals stay out while absent.
    const ServiceContract& contract = ContractOf("getCBEOwnerHolderByRegNumAndDate");
    Message r = contract.NewRequest();
    r.Child("CBEOwnerHolderByRegNumAndDate").Child("Body").Child("InformationRequest").Child("CaseDescription");
    r.Find("CBEOwnerHolderByRegNumAndDate")->Child("Header").Child("ServiceExecutionReason");
    // Only the request element carries the ns1 prefix; the CBE body elements below it are
    // unqualified. MessageVersion is written as "1.0" and CaseCode as "1" though neither was set.
    EXPECT_EQ(RequestText(contract, r),
              Compact("<ns1:GetCBEOwnerHolderByRegNumAndDateForInfoRequest xmlns:ns1=\"http://www.dtt.it/xsd/INFOWSCBE\">"
                      "<CBEOwnerHolderByRegNumAndDate><Header><MessageVersion>1.0</MessageVersion>"
                      "<ServiceExecutionReason/></Header><Body><InformationRequest><CaseDescription>"
                      "<CaseCode>1</CaseCode></CaseDescription></InformationRequest></Body>"
                      "</CBEOwnerHolderByRegNumAndDate></ns1:GetCBEOwnerHolderByRegNumAndDateForInfoRequest>"));
    // Each Find reaches a child created above. The identifier "_12" is written as the XML name
    // "12".
    r.Find("CBEOwnerHolderByRegNumAndDate")->Find("Body")->Find("InformationRequest")->Find("CaseDescription")->SetEnum("CaseCode", "_12");
    EXPECT_NE(RequestText(contract, r).find("<CaseCode>12</CaseCode>"), std::string::npos);

    const ServiceContract& prova = ContractOf("dettaglioTargaProva");
    Message p = prova.NewRequest();
    // The identifier with an underscore goes out as the XML name with a space.
    p.SetEnum("codiceTipoVeicolo", "MACCHINA_AGRICOLA");
    EXPECT_NE(RequestText(prova, p).find("<ns1:codiceTipoVeicolo>MACCHINA AGRICOLA</ns1:codiceTipoVeicolo>"),
              std::string::npos);
}

TEST(WritingRules, InsuranceOrderWithAndWithoutReferenceDate) {
    const ServiceContract& contract = ContractOf("verificaCoperturaAssicurativaScadenzaRevisione");
    Message r = contract.NewRequest();
    r.Child("login");
    // An empty plate produces no element.
    r.Set("codiceTarga", "");
    r.SetEnum("codiceTipoVeicolo", "RIMORCHIO");
    // An empty plate is left out; no reference date, no element.
    EXPECT_EQ(RequestText(contract, r),
              Compact("<ns1:verificaAssicurazioneScadenzaRevisioneRequest xmlns:ns1=\"http://www.dtt.it/xsd/INFOWS\">"
                      "<ns1:login/><ns1:codiceTipoVeicolo>RIMORCHIO</ns1:codiceTipoVeicolo><ns1:pdf>false</ns1:pdf>"
                      "</ns1:verificaAssicurazioneScadenzaRevisioneRequest>"));
    // SetDate(2021, 3, 5) is written zero-padded as "2021-03-05".
    r.SetDate("dataRiferimento", 2021, 3, 5);
    std::string text = RequestText(contract, r);
    // Set last, dataRiferimento still lands between codiceTipoVeicolo and pdf, so elements follow
    // the type's field order, not the order they were set.
    EXPECT_LT(text.find("codiceTipoVeicolo>"), text.find("<ns1:dataRiferimento>2021-03-05</ns1:dataRiferimento>"));
    EXPECT_LT(text.find("dataRiferimento>"), text.find("<ns1:pdf>"));
}

TEST(WritingRules, NamespacesComeFromConfiguration) {
    RegistryNamespaces custom;
    custom.sicurezza = "urn:prova:Sicurezza";
    const ServiceContract& contract = ContractOf("cambioPassword");
    Message r = contract.NewRequest();
    // Set returns the message, so calls chain. The empty nuovaPassword is dropped from the
    // expected output.
    r.Set("idUtente", "U1").Set("vecchiaPassword", "a").Set("nuovaPassword", "").Set("confermaNuovaPassword", "b");
    pugi::xml_document document;
    // The namespace set is passed explicitly, so ns1 binds to the custom URI instead of the
    // default Sicurezza one.
    WriteRequest(document, contract, r, custom);
    EXPECT_EQ(ElementText(document.first_child()),
              "<ns1:richiestaCambioPassword xmlns:ns1=\"urn:prova:Sicurezza\"><ns1:idUtente>U1</ns1:idUtente>"
              "<ns1:vecchiaPassword>a</ns1:vecchiaPassword><ns1:confermaNuovaPassword>b</ns1:confermaNuovaPassword>"
              "</ns1:richiestaCambioPassword>");
    // A request object of another contract is refused.
    EXPECT_THROW(WriteRequest(document, contract, ContractOf("dettaglioTargaProva").NewRequest(), custom),
                 ContractError);
}

// In result form, elements are unqualified under a default namespace named after the element.
// Output follows the type's field order: listaMessaggi comes first though created late, and pdf
// comes last though set early.
TEST(WritingRules, ResultFormListsBytesAndRepeatedLists) {
    const TypeInfo& type = ContractTables().Type(kPerson, "DettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaOutputType");
    Message out(type);
    Message& veicoli = out.Child("listaVeicoliPosseduti");
    veicoli.SetInt("numeroVeicoliPosseduti", 3);
    Message& first = veicoli.Add("elencoAutoveicoli");
    first.AddItem().Set("relazione", "P").Set("targa", "AA000AA");
    first.AddItem().Set("relazione", "C").Set("targa", "BB111BB");
    // Each Add appends another occurrence of a repeated list, written as a separate
    // elencoAutoveicoli element; AddItem items become veicoloPosseduto.
    veicoli.Add("elencoAutoveicoli").AddItem().Set("relazione", "L").Set("targa", "CC222CC");
    veicoli.Add("elencoMacchineAgricole").AddItem().Set("relazione", "P").Set("tipoVeicolo", "TRATTRICE").Set("targa", "AB123C");
    // The six bytes "%PDF", NUL and 0xFF encode as Base64: "%PD" gives "JVBE", and 0x46 0x00 0xFF
    // give "RgD/".
    out.SetBytes("pdf", std::string("%PDF\0\xff", 6));
    out.Child("listaMessaggi");  // present and empty: an empty element
    // The CR and LF inside "A1\r\nX" do not reach the output, which reads "A1X".
    out.Child("listaAutorizzazioni").AddItem().Set("codiceAutorizzazione", "A1\r\nX").Set("tipoIncarico", "T");
    EXPECT_EQ(ResultElementText(out, "risposta"),
              "<risposta xmlns=\"risposta\"><listaMessaggi/><listaVeicoliPosseduti>"
              "<numeroVeicoliPosseduti>3</numeroVeicoliPosseduti>"
              "<elencoAutoveicoli><veicoloPosseduto><relazione>P</relazione><targa>AA000AA</targa></veicoloPosseduto>"
              "<veicoloPosseduto><relazione>C</relazione><targa>BB111BB</targa></veicoloPosseduto></elencoAutoveicoli>"
              "<elencoAutoveicoli><veicoloPosseduto><relazione>L</relazione><targa>CC222CC</targa></veicoloPosseduto></elencoAutoveicoli>"
              "<elencoMacchineAgricole><veicoloPosseduto><relazione>P</relazione><tipoVeicolo>TRATTRICE</tipoVeicolo>"
              "<targa>AB123C</targa></veicoloPosseduto></elencoMacchineAgricole></listaVeicoliPosseduti>"
              "<listaAutorizzazioni><autorizzazione><codiceAutorizzazione>A1X</codiceAutorizzazione>"
              "<tipoIncarico>T</tipoIncarico></autorizzazione></listaAutorizzazioni>"
              "<pdf>JVBERgD/</pdf></risposta>");
}

TEST(WritingRules, ListOfTextsAndEscaping) {
    const TypeInfo& type = ContractTables().Type("dettaglioAutoveicoloComproprietariTrasferimentiRes",
                                                 "DatiAutoveicoloComproprietariTrasferimentiResidenzaOutputType");
    Message out(type);
    // Each item text becomes a "nota" element with <, > and & escaped. The empty second item
    // produces no element.
    out.Child("noteVeicolo").AddItemText("FERMO <AMM> & C.").AddItemText("");
    out.Child("datiImpiantoGPL").Set("direttivaECE_ONU", "67R-01");
    EXPECT_EQ(ResultElementText(out, "x"),
              "<x xmlns=\"x\"><noteVeicolo><nota>FERMO &lt;AMM&gt; &amp; C.</nota></noteVeicolo>"
              "<datiImpiantoGPL><direttivaECE-ONU>67R-01</direttivaECE-ONU></datiImpiantoGPL></x>");
}

// The result text is written directly, not through a DOM: it must be byte for
// byte what printing the result DOM gives, for every byte a text can hold.
TEST(WritingRules, ResultTextIsWhatPrintingTheResultDomGives) {
    // Prints the result through a pugixml DOM, then deletes every CR LF pair, both bytes, so
    // "a\r\nb" compares as "ab".
    auto domText = [](const Message& message, std::string_view name) {
        pugi::xml_document document;
        std::string text = ElementText(WriteResultElement(document, message, name));
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "\r\n") == 0) {
                ++i;
                continue;
            }
            out += text[i];
        }
        return out;
    };
    const TypeInfo& type = ContractTables().Type("dettaglioAutoveicoloComproprietariTrasferimentiRes",
                                                 "DatiAutoveicoloComproprietariTrasferimentiResidenzaOutputType");
    std::string everyByte;
    // Bytes 1 to 255: NUL is left out here because a text ends at its first NUL, which the cases
    // below cover.
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    const std::vector<std::string> texts = {
        everyByte,
        "a\r\nb\rc\nd\te",
        std::string("prima\0dopo", 10),     // a text ends at its first NUL
        std::string("\0nascosto", 9),       // ...even when that leaves nothing
        "&amp; \"virgolette\" 'apici' ]]> <![CDATA[x]]>",
        "\xc3\xa0\xe2\x82\xac \xff\xfe",   // UTF-8 and bytes that are not
    };
    for (const std::string& text : texts) {
        Message out(type);
        // The second item "x" makes sure something is written after the text under test inside the
        // same list.
        out.Child("noteVeicolo").AddItemText(text).AddItemText("x");
        out.Child("datiImpiantoGPL").Set("direttivaECE_ONU", text);
        out.Child("datiImpiantoGPL");
        EXPECT_EQ(ResultElementText(out, "risposta"), domText(out, "risposta")) << ::testing::PrintToString(text);
    }
    // Empty objects and a message with nothing written at all.
    Message empty(type);
    // A message with nothing set, and then one with only an empty list present, must also match
    // the DOM output.
    EXPECT_EQ(ResultElementText(empty, "vuoto"), domText(empty, "vuoto"));
    empty.Child("noteVeicolo");
    EXPECT_EQ(ResultElementText(empty, "vuoto"), domText(empty, "vuoto"));
}

}  // namespace
}  // namespace corvano::contracts
