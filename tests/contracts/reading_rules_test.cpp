// Reading responses: lookup by name, marks, lists, nil elements, values that
// fail the read, and captured element text.
#include <gtest/gtest.h>

#include "gateway/contracts/type_registry.h"
#include "gateway/contracts/xml_reader.h"
#include "gateway/contracts/xml_writer.h"
#include "tests/contracts/contracts_test_support.h"

namespace corvano::contracts {
namespace {

using testing::ContractOf;
using testing::ReadResponseText;

constexpr const char* kCar = "dettaglioAutoveicoloComproprietariTrasferimentiRes";
constexpr const char* kCbe = "getCBEOwnerHolderByRegNumAndDate";

// Wraps a body in the named element with prefix r, declaring that prefix and the xsi prefix used
// by the nil cases, so a response element can be read without an envelope.
std::string Infows(const std::string& element, const std::string& body) {
    return "<r:" + element + " xmlns:r=\"http://www.dtt.it/xsd/INFOWS\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" + body + "</r:" + element + ">";
}

// Each errore block becomes its own list item holding only the texts it had: the second has a code
// and no description, the third a description and no code.
TEST(ReadingRules, ErrorListsAndUnmarkedOptionalFields) {
    const ServiceContract& contract = ContractOf(kCar);
    Message three = ReadResponseText(contract, Infows(contract.responseElement,
        "<r:errore><r:codiceErrore>1</r:codiceErrore><r:descrizioneErrore>UNO</r:descrizioneErrore></r:errore>"
        "<r:errore><r:codiceErrore>2</r:codiceErrore></r:errore>"
        "<r:errore><r:descrizioneErrore>TRE</r:descrizioneErrore></r:errore>"));
    std::vector<const Message*> errors = three.Items("errore");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0]->Texts("codiceErrore"), std::vector<std::string>{"1"});
    EXPECT_EQ(errors[1]->Texts("codiceErrore"), std::vector<std::string>{"2"});
    // Texts for an element never received is an empty vector, not one empty string.
    EXPECT_TRUE(errors[2]->Texts("codiceErrore").empty());
    EXPECT_EQ(errors[2]->Texts("descrizioneErrore"), std::vector<std::string>{"TRE"});
    // The first field of the response type is taken from the tables rather than named, and stays
    // unmarked when the response holds only errors.
    EXPECT_FALSE(three.IsSet(contract.responseType->fields[0].xmlName));

    Message none = ReadResponseText(contract, Infows(contract.responseElement,
        "<r:dettaglioAutoveicoloComproprietariTrasferimentiResOutput><r:datiAutoveicoloComproprietariTrasferimentiRes>"
        "<r:datiVeicolo><r:targaVeicolo>AB123CD</r:targaVeicolo></r:datiVeicolo>"
        "</r:datiAutoveicoloComproprietariTrasferimentiRes></r:dettaglioAutoveicoloComproprietariTrasferimentiResOutput>"));
    // An absent list reads as no items and an unmarked field, and an absent nested element gives a
    // null Find, not an empty child.
    EXPECT_TRUE(none.Items("errore").empty());
    EXPECT_FALSE(none.IsSet("errore"));
    const Message* dati = none.Find("dettaglioAutoveicoloComproprietariTrasferimentiResOutput")
                              ->Find("datiAutoveicoloComproprietariTrasferimentiRes");
    ASSERT_NE(dati, nullptr);
    EXPECT_FALSE(dati->IsSet("listaMessaggi"));
    EXPECT_EQ(dati->Find("listaMessaggi"), nullptr);
    // Only targaVeicolo was received, so the other vehicle fields, cuc among them, stay unmarked.
    EXPECT_FALSE(dati->Find("datiVeicolo")->IsSet("cuc"));
    // Written back, the omitted elements stay out (mandatory tipoVeicolo was empty).
    EXPECT_EQ(ResultElementText(none, "r"),
              "<r xmlns=\"r\"><dettaglioAutoveicoloComproprietariTrasferimentiResOutput>"
              "<datiAutoveicoloComproprietariTrasferimentiRes><datiVeicolo><targaVeicolo>AB123CD</targaVeicolo>"
              "</datiVeicolo></datiAutoveicoloComproprietariTrasferimentiRes>"
              "</dettaglioAutoveicoloComproprietariTrasferimentiResOutput></r>");
}

TEST(ReadingRules, NilUnknownAndOutOfOrderElements) {
    const ServiceContract& contract = ContractOf(kCar);
    // Three rules at once: a nil element counts as absent, an element the type does not list is
    // skipped without error, and a nil item inside a list is dropped. The nil attribute is
    // recognized under any prefix bound to the schema-instance namespace, here i as well as xsi.
    Message m = ReadResponseText(contract, Infows(contract.responseElement,
        "<r:dettaglioAutoveicoloComproprietariTrasferimentiResOutput>"
        "<r:listaTelaioVeicolo xsi:nil=\"true\"/>"
        "<r:sconosciuto>x</r:sconosciuto>"
        "<r:listaSinonimiAnagraficaVeicolo><r:sinonimoAnagraficaVeicolo><r:cognome>A</r:cognome>"
        "</r:sinonimoAnagraficaVeicolo><r:sinonimoAnagraficaVeicolo i:nil=\"1\" "
        "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"/></r:listaSinonimiAnagraficaVeicolo>"
        "<r:pdf>JVBE\nRi0x</r:pdf>"
        "</r:dettaglioAutoveicoloComproprietariTrasferimentiResOutput>"));
    const Message* out = m.Find("dettaglioAutoveicoloComproprietariTrasferimentiResOutput");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Find("listaTelaioVeicolo"), nullptr);
    EXPECT_FALSE(out->IsSet("listaTelaioVeicolo"));
    ASSERT_NE(out->Find("listaSinonimiAnagraficaVeicolo"), nullptr);
    // Two sinonimo elements were received and one was nil, so one item remains.
    EXPECT_EQ(out->Find("listaSinonimiAnagraficaVeicolo")->ItemCount(), 1u);
    // Get gives the decoded pdf content; the line break inside the received base64 text is not
    // part of it.
    EXPECT_EQ(out->Get("pdf"), "%PDF-1");
    // Written back, pdf comes before the list although it was received last, so writing follows
    // the message's field order, not the received order; the base64 text also loses its line
    // break.
    EXPECT_EQ(ResultElementText(m, "r"),
              "<r xmlns=\"r\"><dettaglioAutoveicoloComproprietariTrasferimentiResOutput><pdf>JVBERi0x</pdf>"
              "<listaSinonimiAnagraficaVeicolo><sinonimoAnagraficaVeicolo><cognome>A</cognome>"
              "</sinonimoAnagraficaVeicolo></listaSinonimiAnagraficaVeicolo>"
              "</dettaglioAutoveicoloComproprietariTrasferimentiResOutput></r>");
}

TEST(ReadingRules, ValuesThatFailTheWholeRead) {
    const ServiceContract& car = ContractOf(kCar);
    auto carWith = [&](const std::string& block) {
        return Infows(car.responseElement,
                      "<r:dettaglioAutoveicoloComproprietariTrasferimentiResOutput>"
                      "<r:datiAutoveicoloComproprietariTrasferimentiRes>" + block +
                      "</r:datiAutoveicoloComproprietariTrasferimentiRes>"
                      "</r:dettaglioAutoveicoloComproprietariTrasferimentiResOutput>");
    };
    // Each block makes the whole read throw rather than leaving one field empty: a date in
    // dd/mm/yyyy form, an empty date, a non-numeric int and a fractional value in cuc.
    const char* bad[] = {
        "<r:datiUltimaRevisione><r:dataUltimaRevisione>05/03/2019</r:dataUltimaRevisione></r:datiUltimaRevisione>",
        "<r:datiUltimaRevisione><r:dataUltimaRevisione></r:dataUltimaRevisione></r:datiUltimaRevisione>",
        "<r:datiAbilitazioniConseguite><r:saldoPunti>venti</r:saldoPunti></r:datiAbilitazioniConseguite>",
        "<r:datiVeicolo><r:cuc>12.5</r:cuc></r:datiVeicolo>",
    };
    // Each block is read on its own, and streaming it names the one that did not throw.
    for (const char* block : bad) EXPECT_THROW(ReadResponseText(car, carWith(block)), ContractError) << block;
    // Text that is not valid base64 in pdf also fails the whole read.
    EXPECT_THROW(ReadResponseText(car, Infows(car.responseElement,
                     "<r:dettaglioAutoveicoloComproprietariTrasferimentiResOutput><r:pdf>@@@@</r:pdf>"
                     "</r:dettaglioAutoveicoloComproprietariTrasferimentiResOutput>")),
                 ContractError);
    // A decimal is kept as received, unchecked; an empty int reads as 0.
    Message ok = ReadResponseText(car, carWith(
        "<r:datiProprietario><r:personaFisica><r:anagrafica><r:anagraficaSpeciale>"
        "<r:tipoAnagraficaSpeciale> 1,50 </r:tipoAnagraficaSpeciale></r:anagraficaSpeciale>"
        "</r:anagrafica></r:personaFisica></r:datiProprietario>"
        "<r:datiAbilitazioniConseguite><r:saldoPunti/></r:datiAbilitazioniConseguite>"));
    const Message* dati = ok.Find("dettaglioAutoveicoloComproprietariTrasferimentiResOutput")
                              ->Find("datiAutoveicoloComproprietariTrasferimentiRes");
    // The decimal text keeps its surrounding spaces and decimal comma, exactly as received.
    EXPECT_EQ(dati->Find("datiProprietario")->Find("personaFisica")->Find("anagrafica")
                  ->Find("anagraficaSpeciale")->Get("tipoAnagraficaSpeciale"), " 1,50 ");
    // The empty saldoPunti element marks the field set and reads as 0.
    EXPECT_TRUE(dati->Find("datiAbilitazioniConseguite")->IsSet("saldoPunti"));
    EXPECT_EQ(dati->Find("datiAbilitazioniConseguite")->GetInt("saldoPunti"), 0);

    // A date with a zone suffix is kept with it.
    Message zoned = ReadResponseText(car, carWith(
        "<r:datiUltimaRevisione><r:dataUltimaRevisione>2019-03-05+01:00</r:dataUltimaRevisione></r:datiUltimaRevisione>"));
    // The date is written back exactly, zone suffix included, found by substring search in the
    // result element.
    EXPECT_NE(ResultElementText(zoned, "r").find("<dataUltimaRevisione>2019-03-05+01:00</dataUltimaRevisione>"),
              std::string::npos);
}

TEST(ReadingRules, EnumerationsAndBooleans) {
    const ServiceContract& prova = ContractOf("dettaglioTargaProva");
    auto provaWith = [&](const std::string& tipo) {
        return Infows(prova.responseElement,
                      "<r:dettaglioTargaProvaBaseOutput><r:datiVeicolo><r:tipoDestinazioneUsoVeicolo>" + tipo +
                      "</r:tipoDestinazioneUsoVeicolo><r:codiceTarga>X1</r:codiceTarga></r:datiVeicolo>"
                      "</r:dettaglioTargaProvaBaseOutput>");
    };
    // An empty enumeration element is accepted, giving the identifier AUTOVEICOLO_E_RIMORCHIO.
    Message empty = ReadResponseText(prova, provaWith(""));
    EXPECT_EQ(empty.Find("dettaglioTargaProvaBaseOutput")->Find("datiVeicolo")->EnumIdentifier("tipoDestinazioneUsoVeicolo"),
              "AUTOVEICOLO_E_RIMORCHIO");
    // Reading maps the XML text with its space to the underscored identifier.
    Message agricola = ReadResponseText(prova, provaWith("MACCHINA AGRICOLA"));
    EXPECT_EQ(agricola.Find("dettaglioTargaProvaBaseOutput")->Find("datiVeicolo")->EnumIdentifier("tipoDestinazioneUsoVeicolo"),
              "MACCHINA_AGRICOLA");
    // Identifiers are not XML names; an unknown value fails with a message naming it.
    for (const char* bad : {"MACCHINA_AGRICOLA", "macchina agricola", "TRATTORE"}) {
        try {
            // Reading, unlike Set, accepts only the exact XML text; the error must name both the
            // rejected value and the enumeration type TipoVeicoloTargaProvaType.
            ReadResponseText(prova, provaWith(bad));
            ADD_FAILURE() << bad << " accepted";
        } catch (const ContractError& e) {
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("TipoVeicoloTargaProvaType"), std::string::npos);
        }
    }

    // ReadMessage reads a bare element against a type with no contract lookup; the wrapper's name
    // x plays no part.
    const TypeInfo& request = ContractTables().Type(kCar, "DettaglioAutoveicoloBaseType");
    // True, 1 and the three casings of true read as true, FALSE and 0 as false, and an unknown
    // word such as si fails the read.
    for (const char* t : {"TRUE", "1", "True", "true"}) {
        pugi::xml_document d;
        testing::Parse(d, std::string("<x><pdf>") + t + "</pdf></x>");
        EXPECT_TRUE(ReadMessage(d.first_child(), request).GetBool("pdf")) << t;
    }
    for (const char* t : {"FALSE", "0"}) {
        pugi::xml_document d;
        testing::Parse(d, std::string("<x><pdf>") + t + "</pdf></x>");
        EXPECT_FALSE(ReadMessage(d.first_child(), request).GetBool("pdf")) << t;
    }
    pugi::xml_document d;
    testing::Parse(d, "<x><pdf>si</pdf></x>");
    EXPECT_THROW(ReadMessage(d.first_child(), request), ContractError);
}

// Only the outer element has a prefix, so the inner elements are in no namespace; the reads below
// rely on the reader matching them by name.
std::string Cbe(const std::string& informationResponse) {
    return "<inf:GetCBEOwnerHolderByRegNumAndDateForInfoResponse xmlns:inf=\"http://www.dtt.it/xsd/INFOWSCBE\">"
           "<CBEVehOwnerHolderResponse><Body><InformationResponse><RequestId>1</RequestId>" +
           informationResponse + "</InformationResponse></Body></CBEVehOwnerHolderResponse>"
           "</inf:GetCBEOwnerHolderByRegNumAndDateForInfoResponse>";
}

// Follows the fixed path to InformationResponse with no null checks, so every step must exist in
// the response.
const Message& InformationResponseOf(const Message& response) {
    return *response.Find("CBEVehOwnerHolderResponse")->Find("Body")->Find("InformationResponse");
}

TEST(ReadingRules, ForeignVehicleCodes) {
    const ServiceContract& contract = ContractOf(kCbe);
    Message messages = ReadResponseText(contract, Cbe(
        "<InformationResponseMessages>"
        "<InformationResponseMessage><InformationResponseMessageCode>1</InformationResponseMessageCode>"
        "<InformationResponseMessageDesc>a</InformationResponseMessageDesc></InformationResponseMessage>"
        "<InformationResponseMessage><InformationResponseMessageCode>509</InformationResponseMessageCode>"
        "<InformationResponseMessageDesc>b</InformationResponseMessageDesc></InformationResponseMessage>"
        "</InformationResponseMessages>"));
    const Message& info = InformationResponseOf(messages);
    // With only messages received, the replies list is absent.
    EXPECT_EQ(info.Find("VehOwnerHolderReplies"), nullptr);
    const Message* list = info.Find("InformationResponseMessages");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->ItemCount(), 2u);
    // The identifiers are not the received text with a prefix added: value 1 gives _13, while 509
    // gives _509 here and _5092 in the reply message enumeration below.
    EXPECT_EQ(list->Item(0).EnumIdentifier("InformationResponseMessageCode"), "_13");
    EXPECT_EQ(list->Item(1).EnumIdentifier("InformationResponseMessageCode"), "_509");

    auto replyWithCountry = [](const std::string& country) {
        return Cbe("<VehOwnerHolderReplies><VehOwnerHolderReply><VehHolder><VehHolderAddress>"
                   "<VehHolderAddrCountryCode>" + country + "</VehHolderAddrCountryCode></VehHolderAddress></VehHolder>"
                   "<VehOwnerHolderReplyMessages><VehOwnerHolderReplyMessage><VehOwnerHolderReplyMessageCode>509"
                   "</VehOwnerHolderReplyMessageCode></VehOwnerHolderReplyMessage></VehOwnerHolderReplyMessages>"
                   "</VehOwnerHolderReply></VehOwnerHolderReplies>");
    };
    // The same kind of country text can map to a differently spelt identifier: IT stays IT, IN
    // gives IN_.
    for (auto [country, id] : {std::pair{"IT", "IT"}, {"IN", "IN_"}}) {
        Message m = ReadResponseText(contract, replyWithCountry(country));
        const Message& reply = InformationResponseOf(m).Find("VehOwnerHolderReplies")->Item(0);
        EXPECT_EQ(reply.Find("VehHolder")->Find("VehHolderAddress")->EnumIdentifier("VehHolderAddrCountryCode"), id);
        EXPECT_EQ(reply.Find("VehOwnerHolderReplyMessages")->Item(0).EnumIdentifier("VehOwnerHolderReplyMessageCode"),
                  "_5092");
    }
    // A country code outside the enumeration fails the whole read.
    EXPECT_THROW(ReadResponseText(contract, replyWithCountry("XX")), ContractError);
}

TEST(ReadingRules, PasswordErrorWithOnlyADescription) {
    const ServiceContract& contract = ContractOf("cambioPassword");
    // A password error may carry only a description; its code stays unmarked, and the absent
    // messaggio is unmarked too.
    Message m = ReadResponseText(contract,
        "<s:rispostaCambioPassword xmlns:s=\"http://www.dtt.it/xsd/Sicurezza\"><s:errore>"
        "<s:descrizioneErrore>PASSWORD NON VALIDA</s:descrizioneErrore></s:errore></s:rispostaCambioPassword>");
    ASSERT_EQ(m.Items("errore").size(), 1u);
    const Message& e = *m.Items("errore")[0];
    EXPECT_FALSE(e.IsSet("codiceErrore"));
    EXPECT_EQ(e.Get("descrizioneErrore"), "PASSWORD NON VALIDA");
    EXPECT_FALSE(m.IsSet("messaggio"));
}

TEST(ReadingRules, LicenceListsLeftOutStayOut) {
    const ServiceContract& contract = ContractOf("dettaglioPatenteAdattamentiEOstativi");
    // A list left out of the licence response stays absent after reading and is not written back,
    // not even as an empty element.
    Message m = ReadResponseText(contract, Infows(contract.responseElement,
        "<r:dettaglioPatenteAdattamentiEOstativiOutput><r:listaOstativi><r:ostativo>"
        "<r:descrizioneOstativo>REVOCA</r:descrizioneOstativo></r:ostativo></r:listaOstativi>"
        "</r:dettaglioPatenteAdattamentiEOstativiOutput>"));
    const Message* out = m.Find("dettaglioPatenteAdattamentiEOstativiOutput");
    EXPECT_FALSE(out->IsSet("listaAdattamenti"));
    EXPECT_EQ(out->Find("listaAdattamenti"), nullptr);
    EXPECT_EQ(ResultElementText(m, contract.responseElement).find("listaAdattamenti"), std::string::npos);
}

TEST(ReadingRules, CapturedTextKeepsElementsTheContractDoesNotList) {
    const ServiceContract& contract = ContractOf("dettaglioPersonaGiuridicaListaVeicoliCompleta");
    // Captured text is the response element exactly as received, including an element the contract
    // does not list and its attribute, although the read message has no field for it.
    std::string element =
        "<ns2:dettaglioPersonaGiuridicaListaVeicoliCompletaResponse xmlns:ns2=\"http://www.dtt.it/xsd/INFOWS\">"
        "<ns2:dettaglioPersonaGiuridicaOutput><ns2:datiPersonaGiuridica>"
        "<ns2:denominazionePersonaGiuridica>ACME SRL</ns2:denominazionePersonaGiuridica>"
        "<ns2:campoNuovo attributo=\"1\">NON IN CONTRATTO</ns2:campoNuovo>"
        "</ns2:datiPersonaGiuridica></ns2:dettaglioPersonaGiuridicaOutput>"
        "</ns2:dettaglioPersonaGiuridicaListaVeicoliCompletaResponse>";
    pugi::xml_document d;
    testing::Parse(d, "<Envelope><Body>" + element + "</Body></Envelope>");
    // Here the element sits inside an envelope, so ReadResponse finds it below the document
    // element.
    Message m = ReadResponse(d, contract);
    EXPECT_EQ(m.CapturedText(), element);
    const Message* dati = m.Find("dettaglioPersonaGiuridicaOutput")->Find("datiPersonaGiuridica");
    EXPECT_EQ(dati->Get("denominazionePersonaGiuridica"), "ACME SRL");
    // Nested messages keep their own captured text, which also holds the unlisted element.
    EXPECT_NE(dati->CapturedText().find("campoNuovo"), std::string::npos);
    // The licence contract keeps no text.
    const ServiceContract& licence = ContractOf("dettaglioPatenteAdattamentiEOstativi");
    // The licence contract captures nothing, even for an empty response element.
    EXPECT_TRUE(ReadResponseText(licence, Infows(licence.responseElement, "")).CapturedText().empty());
}

TEST(ReadingRules, MissingResponseElementIsAClearError) {
    const ServiceContract& contract = ContractOf("verificaCoperturaAssicurativa");
    try {
        // Given a different response element, the read fails and the error names the element the
        // contract expects.
        ReadResponseText(contract, Infows("verificaAssicurazioneScadenzaRevisioneResponse", ""));
        FAIL() << "wrong element accepted";
    } catch (const ContractError& e) {
        EXPECT_NE(std::string(e.what()).find("verificaAssicurazioneResponse"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvano::contracts
