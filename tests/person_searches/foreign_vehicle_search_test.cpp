// Foreign vehicle search against registry-sim: the request with its fixed
// header, time stamp and request id, the infraction table, the plate's bytes,
// the reference date, and the received SOAP text with its removals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "gateway/registry/search_in_progress.h"
#include "tests/registry/registry_fixture.h"
#include "tests/support/search_request.h"
#include "tests/support/xml_compare.h"

namespace corvano::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The service name used both in the fault rules and in the expected "unavailable" text.
constexpr const char* kForeignServiceUrl = "getCBEOwnerHolderByRegNumAndDate";
// The szErrore expected when the infraction type matches no entry of the table.
constexpr const char* kNotFoundText =
    "Il tipo di infrazione non è stato individuato tra quelli specifici per la motorizzazione civile.";

class ForeignVehicleSearchTest : public RegistryTest {
protected:
    // Defaults give a speeding search with stato "D" on a fixed date. Each call builds a new
    // request, and the simulator keeps every request it has seen.
    TRisultatoVrexWs RunSearch(const std::string& targa, const std::string& tipo = "ECCESSO_DI_VELOCITA",
                           const std::string& data = "05/03/2021", const std::string& stato = "D") {
        TRisultatoVrexWs r;
        MakeRequest()->RicercaVeicoloEstero(stato, targa, r, "chiave-non-usata", data, tipo);
        return r;
    }
    // The request element of the most recent call, or empty when the simulator has seen none.
    std::string LastRequest() const {
        const auto viste = sim_->Requests();
        return viste.empty() ? std::string() : RequestElement(viste.back());
    }
};

TEST_F(ForeignVehicleSearchTest, RequestCarriesTheFixedHeaderTimeStampAndPlate) {
    const TRisultatoVrexWs r = RunSearch("MÜ AB 123");
    ASSERT_TRUE(r.Successo) << r.CodiceErrore << " " << r.szErrore;
    const auto viste = sim_->Requests();
    ASSERT_EQ(viste.size(), 1u);
    EXPECT_EQ(viste[0].target, "/Info-ws-sh/services/getCBEOwnerHolderByRegNumAndDate/");

    const std::string inviata = LastRequest();
    // The request id is the local time as text; the time stamp holds the same instant.
    const std::string id = ElementText(inviata, "RequestIdReq");
    std::smatch parti;
    ASSERT_TRUE(std::regex_match(id, parti, std::regex(R"((\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d):(\d{3}))")))
        << id;
    const std::string istante = ElementText(inviata, "TimeStamp");
    const std::string atteso = parti[3].str() + "-" + parti[2].str() + "-" + parti[1].str() + "T" + parti[4].str() +
                               ":" + parti[5].str() + ":" + parti[6].str() + "." + parti[7].str();
    EXPECT_THAT(istante, StartsWith(atteso));
    EXPECT_TRUE(std::regex_match(istante.substr(atteso.size()), std::regex(R"([+-]\d\d:\d\d)"))) << istante;

    // Both values change from run to run, so the values actually sent go into the expected
    // request. 11 and 12 are the lengths of "@TIMESTAMP@" and "@REQUEST_ID@".
    std::string richiestaAttesa = ExpectedRequest("RicercaVeicoloEstero", "eccesso_di_velocita");
    richiestaAttesa.replace(richiestaAttesa.find("@TIMESTAMP@"), 11, istante);
    richiestaAttesa.replace(richiestaAttesa.find("@REQUEST_ID@"), 12, id);
    EXPECT_TRUE(XmlEquivalent(richiestaAttesa, inviata));

    // The plate's letter outside ASCII leaves as its UTF-8 bytes, encoded once.
    EXPECT_THAT(viste[0].body, HasSubstr("<VehRegistrationNumberPart1Req>M\xC3\x9C AB 123</VehRegistrationNumberPart1Req>"));
    // The simulator's decoded plate matches the body's bytes, so the letter was not encoded a
    // second time.
    EXPECT_EQ(viste[0].plate, "M\xC3\x9C AB 123");
    EXPECT_FALSE(g_SearchInProgress);
}

// Each type maps to its code and English description. The codes are not consecutive (5, then 10),
// so each entry is checked on its own.
TEST_F(ForeignVehicleSearchTest, EveryInfractionTypeSendsItsCaseCode) {
    const struct {
        const char* tipo;
        const char* caseCode;
        const char* caseDesc;
    } casi[] = {
        {"ECCESSO_DI_VELOCITA", "1", "Speeding"},
        {"GUIDA_IN_STATO_DI_EBBREZZA", "2", "Drink-driving"},
        {"CINTURA_DI_SICUREZZA", "3", "Non-use of seat belt"},
        {"MANCATO_ARRESTO_DAVANTI_A_UN_SEMAFORO_ROSSO", "4", "Failing to stop at red traffic light"},
        {"CIRCOLAZIONE_SU_UNA_CORSIA_VIETATA", "5", "Use of forbidden lane"},
        {"GUIDA_SOTTO_INFLUSSO_DI_SOSTANTE_STUPEFACENTI", "10", "Driving under the influence of drugs"},
        {"MANCATO_USO_DEL_CASCO_PROTETTIVO", "11", "Failing to wear a safety helmet"},
        {"USO_INDEBITO_DI_TELEFONO_CELLULARE_O_DI_ALTRI_DISPOSITIVI_DI_COMUNICAZIONE_DURANTE_LA_GUIDA", "12",
         "Illegally using a mobile phone or any other communication devices while driving"},
    };
    for (const auto& caso : casi) {
        const TRisultatoVrexWs r = RunSearch("B XY 1", caso.tipo);
        ASSERT_TRUE(r.Successo) << caso.tipo << ": " << r.szErrore;
        const std::string inviata = LastRequest();
        EXPECT_EQ(ElementText(inviata, "CaseCode"), caso.caseCode) << caso.tipo;
        EXPECT_EQ(ElementText(inviata, "CaseDesc"), caso.caseDesc) << caso.tipo;
    }
}

TEST_F(ForeignVehicleSearchTest, UnknownInfractionTypeMakesNoCallAndGivesTheMessage) {
    // The cases are lower case, a misspelt word (SOSTANZA against the table's SOSTANTE), empty, a
    // leading space and mixed case. The type must therefore match a table entry exactly.
    for (const char* tipo : {"eccesso_di_velocita", "GUIDA_SOTTO_INFLUSSO_DI_SOSTANZA_STUPEFACENTI", "",
                             " ECCESSO_DI_VELOCITA", "Cintura_di_sicurezza"}) {
        const TRisultatoVrexWs r = RunSearch("B XY 1", tipo);
        // Successo stays true with an empty result: the search step shows the error form.
        EXPECT_TRUE(r.Successo) << tipo;
        EXPECT_TRUE(r.Risultato.empty()) << tipo;
        EXPECT_EQ(r.CodiceErrore, 0) << tipo;
        EXPECT_EQ(r.szErrore, kNotFoundText) << tipo;
        EXPECT_FALSE(g_SearchInProgress);
    }
    // None of the five unknown types led to a request.
    EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(ForeignVehicleSearchTest, ReferenceDateIsReadAtFixedPositions) {
    // Day, month and year are taken from positions 0, 3 and 6, whatever the separators are.
    // Anything after the year, such as "10:30", is dropped, and the time sent is always midnight.
    for (const char* data : {"05/03/2021", "05-03-2021", "05.03.2021 10:30"}) {
        ASSERT_TRUE(RunSearch("B XY 1", "ECCESSO_DI_VELOCITA", data).Successo) << data;
        EXPECT_EQ(ElementText(LastRequest(), "ReferenceDateTimeReq"), "2021-03-05T00:00:00") << data;
    }
    // A shorter text is read by the same pieces as the insurance checks read it: "26" is the year 26.
    ASSERT_TRUE(RunSearch("B XY 1", "ECCESSO_DI_VELOCITA", "01/12/26").Successo);
    EXPECT_EQ(ElementText(LastRequest(), "ReferenceDateTimeReq"), "0026-12-01T00:00:00");
    const size_t chiamate = sim_->Requests().size();
    // Positions that do not hold a date stop the search before any call.
    for (const char* data : {"", "5/3/2021", "2021-03-05", "31/02/2021", "aa/bb/cccc"}) {
        EXPECT_THROW(RunSearch("B XY 1", "ECCESSO_DI_VELOCITA", data), std::invalid_argument) << data;
        EXPECT_FALSE(g_SearchInProgress) << data;
    }
    // An unchanged count shows that no rejected date reached the service.
    EXPECT_EQ(sim_->Requests().size(), chiamate);
}

TEST_F(ForeignVehicleSearchTest, ResultIsTheReceivedTextWithoutEnvelopeAndNamespaces) {
    const TRisultatoVrexWs r = RunSearch("MÜ AB 123");
    ASSERT_TRUE(r.Successo) << r.szErrore;
    // The response's own declaration stays, each line ended by CR LF; no prolog is added.
    EXPECT_THAT(r.Risultato, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                        "<GetCBEOwnerHolderByRegNumAndDateForInfoResponse>\r\n"
                                        "  <CBEVehOwnerHolderResponse>\r\n"));
    EXPECT_THAT(r.Risultato, EndsWith("</GetCBEOwnerHolderByRegNumAndDateForInfoResponse>\r\n\r\n"));
    EXPECT_THAT(r.Risultato, Not(HasSubstr("SOAP-ENV")));
    EXPECT_THAT(r.Risultato, Not(HasSubstr("xmlns")));
    EXPECT_THAT(r.Risultato, Not(HasSubstr("inf:")));
    // The bytes as received: UTF-8 letters stay UTF-8.
    EXPECT_THAT(r.Risultato, HasSubstr("<VehHolderSurname>M\xC3\x9CLLER</VehHolderSurname>"));
    EXPECT_THAT(r.Risultato, HasSubstr("<InformationResponseMessageDesc>Vehicle found</InformationResponseMessageDesc>"));
    pugi::xml_document documento;
    // After the removals, the result must still parse as an XML document.
    EXPECT_TRUE(documento.load_buffer(r.Risultato.data(), r.Risultato.size()));
}

TEST_F(ForeignVehicleSearchTest, InfInsideAValueIsRemovedToo) {
    // The simulator's answer for this plate has "inf:" inside a text value, and it goes from there
    // too.
    const TRisultatoVrexWs r = RunSearch("DINF001");
    ASSERT_TRUE(r.Successo) << r.szErrore;
    EXPECT_THAT(r.Risultato, HasSubstr("<VehOwnerHolderReplyMessageVariable>Rif. 2021/77 indirizzo"
                                       "</VehOwnerHolderReplyMessageVariable>"));
}

TEST_F(ForeignVehicleSearchTest, AnotherEnvelopePrefixOrQuotingIsKept) {
    // The NL0001 answer uses the soapenv prefix and a single-quoted namespace. Its envelope, body
    // and ns2 declaration all stay in the result, unlike the SOAP-ENV answer above.
    const TRisultatoVrexWs r = RunSearch("NL0001");
    ASSERT_TRUE(r.Successo) << r.szErrore;
    EXPECT_THAT(r.Risultato,
                StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                           "<soapenv:Header/><soapenv:Body>\r\n"
                           "<GetCBEOwnerHolderByRegNumAndDateForInfoResponse "
                           "xmlns:ns2='http://www.eucaris.net/services'>\r\n"));
    EXPECT_THAT(r.Risultato, EndsWith("</GetCBEOwnerHolderByRegNumAndDateForInfoResponse>\r\n"
                                      "</soapenv:Body></soapenv:Envelope>\r\n"));
    EXPECT_THAT(r.Risultato, HasSubstr("Kenteken niet gevonden (Belgi\xC3\xAB/Nederland)"));
}

TEST_F(ForeignVehicleSearchTest, ErrorListIsNotReadButFaultsAndTransportFailuresAre) {
    // An error list is a normal answer for this service: Successo stays true, and the list comes
    // through in Risultato.
    sim_->SetFaultRules({Rule(std::string("service=") + kForeignServiceUrl + " errorlist")});
    TRisultatoVrexWs r = RunSearch("B XY 1");
    EXPECT_TRUE(r.Successo);
    EXPECT_THAT(r.Risultato, HasSubstr("<codiceErrore>900</codiceErrore>"));

    // A SOAP fault fails with code 0 and the service-named "unavailable" text.
    sim_->SetFaultRules({Rule(std::string("service=") + kForeignServiceUrl + " fault")});
    r = RunSearch("B XY 1");
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 0);
    EXPECT_EQ(r.szErrore, "Servizio getCBEOwnerHolderByRegNumAndDate momentaneamente non disponibile: "
                          "riprovare più tardi");

    // The "*" rule makes the simulator reset the connection on any service. That failure is
    // reported with the transport failure code, not 0.
    sim_->SetFaultRules({Rule("* reset")});
    r = RunSearch("B XY 1");
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, kTransportFailureCode);
    EXPECT_FALSE(g_SearchInProgress);
}

}  // namespace
}  // namespace corvano::test
