// For every contract: a filled request is written exactly as the hand-written
// request document, and a realistic response is read and written back in the
// result form with the same elements and texts.
#include <functional>

#include <gtest/gtest.h>

#include "gateway/contracts/type_registry.h"
#include "gateway/contracts/xml_reader.h"
#include "gateway/contracts/xml_writer.h"
#include "tests/contracts/contracts_test_support.h"

namespace corvano::contracts {
namespace {

using testing::Compact;
using testing::ContractOf;
using testing::FixtureText;

// Each case names a contract by its port type, which is both the lookup key for ContractOf and the
// stem of its two fixture files, and gives the calls that fill a fresh request for it.
struct ContractCase {
    const char* portType;
    std::function<void(Message&)> fill;
};

// Found by argument-dependent lookup, so gtest prints the port type in failure messages instead of
// the raw bytes of the case.
void PrintTo(const ContractCase& c, std::ostream* out) { *out << c.portType; }

void FillVehicleByPlate(Message& r, const char* input, const char* plate) {
    // Child alone makes the login block present with its fields at their initial values; every
    // filler except the password case does this first.
    r.Child("login");
    r.Child(input).Child("targa").Set("numeroTarga", plate);
    r.SetBool("pdf", false);
}

void FillInsurance(Message& r, const char* plate, const char* kind, int y, int m, int d, bool pdf) {
    r.Child("login");
    r.Set("codiceTarga", plate);
    r.SetEnum("codiceTipoVeicolo", kind);
    // A year of zero means no reference date, so the optional field stays unset; the leap-day
    // case, 2020-02-29, must pass SetDate's validity check.
    if (y != 0) r.SetDate("dataRiferimento", y, m, d);
    r.SetBool("pdf", pdf);
}

// One entry per contract; EveryContractHasACase fails if the tables gain a contract this list
// lacks.
const ContractCase kCases[] = {
    {"dettaglioAutoveicoloComproprietariTrasferimentiRes",
     [](Message& r) { FillVehicleByPlate(r, "dettaglioAutoveicoloBaseInput", "AB123CD"); }},
    {"dettaglioMotoveicoloComproprietariTrasferimentiRes",
     [](Message& r) {
         r.Child("login");
         // This vehicle is identified by chassis instead of plate, and pdf is set to true, unlike
         // the plate cases.
         r.Child("dettaglioMotoveicoloBaseInput").Child("telaio").Set("numeroTelaio", "ZDM1RC5J05B012345");
         r.SetBool("pdf", true);
     }},
    {"dettaglioRimorchioEsteso",
     [](Message& r) {
         r.Child("login");
         // Both plate and chassis are filled here, and pdf is never set, so the request carries
         // its initial value.
         Message& input = r.Child("dettaglioRimorchioBaseInput");
         input.Child("targa").Set("numeroTarga", "XA123BC");
         input.Child("telaio").Set("numeroTelaio", "WSM00000003123456");
     }},
    {"dettaglioCiclomotoreConComproprietariTrasferimentiRes",
     [](Message& r) { FillVehicleByPlate(r, "dettaglioCiclomotoreBaseInput", "X4Y5Z6"); }},
    {"dettaglioTargaProva",
     [](Message& r) {
         r.Child("login");
         r.Set("codiceTargaProva", "X1234AB");
         // SetEnum takes the identifier form, with underscores, not the XML text.
         r.SetEnum("codiceTipoVeicolo", "MOTOVEICOLO_E_CICLOMOTORE");
         r.SetBool("pdf", false);
     }},
    {"dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita",
     [](Message& r) {
         r.Child("login");
         Message& a = r.Child("ambitoPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita")
                          .Child("anagraficaRicerca");
         a.Set("cognome", "ROSSI");
         a.Set("nome", "MARIO");
         a.SetDate("dataNascita", 1970, 12, 31);
         a.Set("origineNascita", "I");
         // Set returns the same message, so chained calls fill one nested element.
         a.Child("luogoNascitaItaliano").Set("siglaProvincia", "RM").Set("descrizioneComune", "ROMA");
         r.SetBool("pdf", false);
     }},
    {"dettaglioPersonaGiuridicaListaVeicoliCompleta",
     [](Message& r) {
         r.Child("login");
         Message& e = r.Child("dettaglioPersonaGiuridicaInput").Child("anagraficaEstesa");
         e.Set("denominazionePersonaGiuridica", "EDILIZIA BIANCHI SRL");
         e.SetEnum("origineSede", "I");
         e.Child("sedeItaliana").Set("descrizioneComune", "MILANO").Set("siglaProvincia", "MI");
         // An empty text still marks the optional field as set, so the fixture also fixes how a
         // set field without a value is written.
         e.Set("codiceSinonimia", "");
         e.SetInt("progressivoSinonimia", 2);
         r.SetBool("pdf", true);
     }},
    {"dettaglioPatenteAdattamentiEOstativi",
     [](Message& r) {
         r.Child("login");
         r.Child("ambitoPatenteAdattamentiEOstativi").Child("patente").Set("numeroPatente", "U1A234567B");
         r.SetBool("pdf", false);
         // A second boolean besides pdf; both values are fixed by the fixture.
         r.SetBool("pdfAnteprimaPatente", true);
     }},
    {"verificaCoperturaAssicurativa",
     [](Message& r) { FillInsurance(r, "AB123CD", "AUTOVEICOLO", 2021, 3, 5, false); }},
    {"verificaCoperturaAssicurativaScadenzaRevisione",
     [](Message& r) { FillInsurance(r, "XA123BC", "RIMORCHIO", 0, 0, 0, true); }},
    {"verificaCoperturaAssicurativaDatiAnagrafici",
     [](Message& r) { FillInsurance(r, "X4Y5Z6", "CICLOMOTORE", 2020, 2, 29, false); }},
    {"getCBEOwnerHolderByRegNumAndDate",
     [](Message& r) {
         r.Child("login");
         Message& q = r.Child("CBEOwnerHolderByRegNumAndDate");
         Message& h = q.Child("Header");
         // MessageVersion and CaseCode are given as enumeration identifiers, which are not the XML
         // values the writer emits.
         h.SetEnum("MessageVersion", "_1_0");
         h.Child("ServiceExecutionReason")
             .Set("ServiceExecutionReasonCode", "0")
             .Set("ServiceExecutionReasonDesc", "Not Specified");
         h.Set("RecipientCountry", "D");
         h.Set("SenderCountry", "IT");
         h.Child("SenderOrganisation")
             .Set("SenderOrganisationCode", "5")
             .Set("SenderOrganisationDesc", "National Contact Point");
         // The timestamp is plain text, passed through as given rather than through SetDate.
         h.Set("TimeStamp", "2026-12-08T21:53:01.123");
         Message& i = q.Child("Body").Child("InformationRequest");
         i.Set("RequestIdReq", "08/12/2026 21:53:01:123");
         // The plate holds a non-ASCII letter, so the comparison also covers how UTF-8 text is
         // written.
         i.Child("VehRegistrationNumberReq").Set("VehRegistrationNumberPart1Req", "MÜ AB 123");
         i.Set("ReferenceDateTimeReq", "2021-03-05T00:00:00");
         i.Child("CaseDescription")
             .SetEnum("CaseCode", "_10")
             .Set("CaseDesc", "Driving under the influence of drugs");
     }},
    {"cambioPassword",
     [](Message& r) {
         // No login block: this request has only text fields. The values contain & and <, so
         // matching the re-serialized fixture also checks how the writer escapes them.
         r.Set("idUtente", "UTENTE01");
         r.Set("vecchiaPassword", "Vecchia&1");
         r.Set("nuovaPassword", "Nuova<2");
         r.Set("confermaNuovaPassword", "Nuova<3");
     }},
};

class ContractFixtures : public ::testing::TestWithParam<ContractCase> {};

// Compact parses the fixture and writes its document element again, so indentation in the
// hand-written file drops out before the exact string comparison.
TEST_P(ContractFixtures, FilledRequestMatchesTheHandWrittenDocument) {
    const ServiceContract& contract = ContractOf(GetParam().portType);
    Message request = contract.NewRequest();
    GetParam().fill(request);
    std::string expected = Compact(FixtureText(contract.portType + ".request.xml"));
    // RequestText writes the element inside a SOAP body with the default namespaces and returns
    // only the request element's text.
    EXPECT_EQ(testing::RequestText(contract, request), expected);
}

// Both sides come from the same response fixture: one through ReadResponse and ResultElementText,
// the other by copying the received element directly, so any element or text lost or altered by
// reading shows as a difference.
TEST_P(ContractFixtures, RealisticResponseIsWrittenBackUnchanged) {
    const ServiceContract& contract = ContractOf(GetParam().portType);
    pugi::xml_document received;
    testing::Parse(received, FixtureText(contract.portType + ".response.xml"));
    Message response = ReadResponse(received, contract);
    // The response element is found by local name, whatever prefix or envelope the fixture uses;
    // ASSERT_TRUE stops the test before a null node is copied.
    pugi::xml_node element = FindElementByLocalName(received, contract.responseElement);
    ASSERT_TRUE(element);
    EXPECT_EQ(ResultElementText(response, contract.responseElement),
              testing::ResultFormOf(element, contract.responseElement));
}

INSTANTIATE_TEST_SUITE_P(AllContracts, ContractFixtures, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ContractCase>& info) {
                             // Each instance is named after its port type; every port type in
                             // kCases is letters only, which gtest accepts as a test name.
                             return std::string(info.param.portType);
                         });

TEST(ContractFixtures, EveryContractHasACase) {
    // A contract added to the tables without a fixture case would go untested.
    for (const ServiceContract& contract : ContractTables().Contracts()) {
        bool found = false;
        // The table's port type is a string compared by content with the case's C string; the loop
        // keeps scanning after a match but cannot lose it.
        for (const ContractCase& c : kCases) found = found || contract.portType == c.portType;
        // Streaming the port type names the uncovered contract in the failure.
        EXPECT_TRUE(found) << contract.portType;
    }
}

// The person and company results are the response element as received.
TEST(ContractFixtures, PersonAndCompanyResponsesKeepTheReceivedElementText) {
    for (const char* portType : {"dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita",
                                 "dettaglioPersonaGiuridicaListaVeicoliCompleta"}) {
        const ServiceContract& contract = ContractOf(portType);
        std::string file = FixtureText(contract.portType + ".response.xml");
        // The slice starts at the first "<ns2:" opening of the response element, so the fixture
        // must use the ns2 prefix there.
        size_t begin = file.find("<ns2:" + contract.responseElement);
        std::string closing = "</ns2:" + contract.responseElement + ">";
        size_t end = file.find(closing);
        ASSERT_NE(begin, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        // The length includes the closing tag: with begin 100, end 500 and a closing tag of 40
        // characters, 440 characters are taken.
        std::string asReceived = file.substr(begin, end + closing.size() - begin);

        pugi::xml_document received;
        testing::Parse(received, file);
        Message response = ReadResponse(received, contract);
        // The comparison is byte for byte against the file, so spacing and prefixes inside the
        // element must survive capture unchanged.
        EXPECT_EQ(response.CapturedText(), asReceived) << portType;
    }
}

}  // namespace
}  // namespace corvano::contracts
