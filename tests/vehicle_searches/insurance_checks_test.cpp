// Insurance coverage checks through registry-sim: the kind table, the
// reference date read at fixed positions, the empty plate, the result
// documents, and the two ways an unreadable date fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "common/daily_log.h"
#include "common/text_encoding.h"
#include "gateway/registry/search_in_progress.h"
#include "tests/registry/registry_fixture.h"
#include "tests/support/search_request.h"
#include "tests/support/xml_compare.h"
#include "tests/vehicle_searches/vehicle_searches_support.h"

namespace corvano::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using CoverageRow = void (TVrexWsRequest::*)(const std::string&, const std::string&, TRisultatoVrexWs&,
                                          const std::string&);

// One row per coverage operation: the name that picks the expected request, the member to call,
// the URL path segment, the root element of the result document, the label in log lines, and the
// code a registry error answer must give.
struct CoverageCheck {
    const char* operazione;
    CoverageRow verifica;
    const char* segmento;
    const char* radice;
    const char* etichetta;
    int32_t codiceErrore;  // of the service's error answer
};

// The tests index these rows: 0 and 1 are the checks that throw on a bad date and 2 is the
// owner-data check that returns an error instead, so the order must stay. Only the inspection
// check expects 71 on an error answer.
const CoverageCheck kCoverageChecks[] = {
    {"VerificaAssicurazione", &TVrexWsRequest::VerificaAssicurazione, "verificaCoperturaAssicurativa",
     "verificaAssicurazioneResponse", "ASSICURAZIONE", 70},
    {"VerificaAssicurazioneRevisione", &TVrexWsRequest::VerificaAssicurazioneRevisione,
     "verificaCoperturaAssicurativaScadenzaRevisione", "verificaAssicurazioneScadenzaRevisioneResponse",
     "ASSICURAZIONE REVISIONE", 71},
    {"VerificaAssicurazioneDatiAnagrafici", &TVrexWsRequest::VerificaAssicurazioneDatiAnagrafici,
     "verificaCoperturaAssicurativaDatiAnagrafici", "verificaAssicurazioneDatiAnagraficiResponse",
     "ASSICURAZIONE DATI ANAG.", 70},
};

class InsuranceChecksTest : public RegistryTest {
protected:
    // Calls the row's member through its pointer on a fresh request, with the PDF flag set first
    // and `log` passed to MakeRequest. The closing check on g_SearchInProgress runs only when the
    // call returns; for throwing calls the test checks the flag itself.
    TRisultatoVrexWs CoverageRow(const CoverageCheck& controllo, const std::string& tipo, const std::string& targa,
                              const std::string& data, bool pdf = false, bool log = false) {
        auto richiesta = MakeRequest(log);
        richiesta->Pdf = pdf;
        TRisultatoVrexWs risultato;
        ((*richiesta).*controllo.verifica)(tipo, targa, risultato, data);
        EXPECT_FALSE(g_SearchInProgress);
        return risultato;
    }
};

// Slash, dash, dot and a trailing time all give the same request, because the date is read from
// fixed places: with "05.03.2021 10:30", characters 0-1 give 05, 3-4 give 03 and 6-9 give 2021,
// and the separators and the time are never read.
TEST_F(InsuranceChecksTest, ReferenceDateIsReadAtFixedPositions) {
    for (const CoverageCheck& controllo : kCoverageChecks) {
        for (const char* data : {"05/03/2021", "05-03-2021", "05.03.2021 10:30"}) {
            SCOPED_TRACE(std::string(controllo.operazione) + " " + data);
            const TRisultatoVrexWs r = CoverageRow(controllo, "C", "X4Y5Z6", data);
            EXPECT_TRUE(r.Successo) << r.szErrore;
            // The simulator keeps every request in order, so back() is the one this call just
            // sent.
            const sim::SeenRequest vista = sim_->Requests().back();
            EXPECT_EQ(vista.target, "/Info-ws-sh/services/" + std::string(controllo.segmento) + "/");
            EXPECT_TRUE(XmlEquivalent(ExpectedRequest(controllo.operazione, "ciclomotore_al_05_03_2021"),
                                      RequestElement(vista)));
        }
    }
}

// Only the exact upper-case letters A, M, R and C have codes of their own; an unknown letter, the
// empty kind and lower-case letters all fall back to AUTOVEICOLO.
TEST_F(InsuranceChecksTest, KindLetterIsComparedExactly) {
    struct CaseRow {
        const char* tipo;
        const char* codice;
    };
    const CaseRow casi[] = {
        {"A", "AUTOVEICOLO"}, {"M", "MOTOVEICOLO"}, {"R", "RIMORCHIO"}, {"C", "CICLOMOTORE"},
        {"T", "AUTOVEICOLO"}, {"", "AUTOVEICOLO"},  {"c", "AUTOVEICOLO"}, {"m", "AUTOVEICOLO"},
    };
    for (const CoverageCheck& controllo : kCoverageChecks) {
        for (const CaseRow& caso : casi) {
            SCOPED_TRACE(std::string(controllo.operazione) + " kind \"" + caso.tipo + "\"");
            CoverageRow(controllo, caso.tipo, "AB123CD", "05/03/2021");
            EXPECT_EQ(ElementText(RequestElement(sim_->Requests().back()), "codiceTipoVeicolo"), caso.codice);
        }
    }
}

// The PDF flag is on here, and the expected "targa_vuota" request must still match with no plate
// element in it.
TEST_F(InsuranceChecksTest, EmptyPlateIsLeftOutOfTheRequest) {
    for (const CoverageCheck& controllo : kCoverageChecks) {
        SCOPED_TRACE(controllo.operazione);
        CoverageRow(controllo, "A", "", "05/03/2021", true);
        EXPECT_TRUE(XmlEquivalent(ExpectedRequest(controllo.operazione, "targa_vuota"),
                                  RequestElement(sim_->Requests().back())));
    }
}

// Each date breaks the fixed-place reading in a different way: empty, a one-digit day and month
// that shift every later character, letters where the day goes, 31 February, and day zero.
TEST_F(InsuranceChecksTest, UnreadableDateFailsBeforeAnythingIsSent) {
    // The daily log is started so that the owner-data check's log line can be read back; those
    // calls pass log = true.
    ASSERT_TRUE(StartDailyLog(true, false));
    for (const char* data : {"", "5/3/2021", "xx/03/2021", "31/02/2021", "00/03/2021"}) {
        SCOPED_TRACE(std::string("date \"") + data + "\"");
        // The plain and the inspection checks let the error reach the search step.
        for (const CoverageCheck& controllo : {kCoverageChecks[0], kCoverageChecks[1]}) {
            SCOPED_TRACE(controllo.operazione);
            EXPECT_ANY_THROW(CoverageRow(controllo, "A", "AB123CD", data, false, true));
            EXPECT_FALSE(g_SearchInProgress);
        }
        // The owner-data check reports it as code -3, with a log line.
        const std::string prima = DailyLogText();
        const TRisultatoVrexWs r = CoverageRow(kCoverageChecks[2], "A", "AB123CD", data, false, true);
        EXPECT_FALSE(r.Successo);
        EXPECT_EQ(r.CodiceErrore, kGenericFailureCode);
        EXPECT_FALSE(r.szErrore.empty());
        EXPECT_TRUE(r.Risultato.empty());
        // The log is written in Windows-1252.
        EXPECT_THAT(DailyLogText().substr(prima.size()),
                    HasSubstr(Utf8ToWin1252(" - ASSICURAZIONE DATI ANAG. : Eccezione occorsa durante la ricerca : " +
                                            r.szErrore)));
    }
    // None of the 15 calls (5 dates, 3 checks) reached the simulator, so each one failed before
    // sending.
    EXPECT_TRUE(sim_->Requests().empty());
}

// Checks the exact shape of each success document: the root and namespace named after the
// response, dates such as dataScadenzaAssicurazione kept as they were received, and where the PDF
// element sits.
TEST_F(InsuranceChecksTest, ResultDocuments) {
    const TRisultatoVrexWs semplice = CoverageRow(kCoverageChecks[0], "A", "AB123CD", "05/03/2021");
    ASSERT_TRUE(semplice.Successo) << semplice.szErrore;
    EXPECT_EQ(ResultBody(semplice),
              "<verificaAssicurazioneResponse xmlns=\"verificaAssicurazioneResponse\"><verificaCoperturaAssicurativaOutput>"
              "<situazioneAl>05/03/2021</situazioneAl><targa>AB123CD</targa><tipoVeicolo>AUTOVEICOLO</tipoVeicolo>"
              "<veicoloAssicurato>SI</veicoloAssicurato><dataScadenzaAssicurazione>2021-10-31"
              "</dataScadenzaAssicurazione></verificaCoperturaAssicurativaOutput></verificaAssicurazioneResponse>");

    const TRisultatoVrexWs revisione = CoverageRow(kCoverageChecks[1], "R", "XA123BC", "05/03/2021");
    ASSERT_TRUE(revisione.Successo) << revisione.szErrore;
    const std::string corpoRevisione = ResultBody(revisione);
    EXPECT_THAT(corpoRevisione, StartsWith("<verificaAssicurazioneScadenzaRevisioneResponse "
                                           "xmlns=\"verificaAssicurazioneScadenzaRevisioneResponse\">"));
    // The inspection date is text, the insurance dates are dates kept as received.
    EXPECT_THAT(corpoRevisione, HasSubstr("<dataScadenzaRevisione>30/06/2022</dataScadenzaRevisione>"
                                          "<dataScadenzaAssicurazione>2020-12-31Z</dataScadenzaAssicurazione>"));
    // For the inspection check the pdf element is the last child of the output element, unlike the
    // owner-data check below.
    EXPECT_THAT(corpoRevisione, HasSubstr("<pdf>JVBERi0xLjQK</pdf></verificaCoperturaAssicurativaScadenzaRevisioneOutput>"));

    const TRisultatoVrexWs anagrafici = CoverageRow(kCoverageChecks[2], "A", "ZZ999ZZ", "05/03/2021", true);
    ASSERT_TRUE(anagrafici.Successo) << anagrafici.szErrore;
    const std::string corpo = ResultBody(anagrafici);
    EXPECT_THAT(corpo, StartsWith("<verificaAssicurazioneDatiAnagraficiResponse "
                                  "xmlns=\"verificaAssicurazioneDatiAnagraficiResponse\">"));
    // The result body carries these names as UTF-8, while the daily log is written in
    // Windows-1252.
    EXPECT_THAT(corpo, HasSubstr("<denominazionePersonaGiuridica>CITT\xC3\x80 SERVIZI SPA</denominazionePersonaGiuridica>"));
    EXPECT_THAT(corpo, HasSubstr("<indirizzo>VIA DELL'UNIT\xC3\x80 D'ITALIA 3</indirizzo>"));
    EXPECT_THAT(corpo, HasSubstr("<listaMessaggi><messaggio><testoMessaggio>REVISIONE SCADUTA</testoMessaggio>"
                                 "</messaggio><messaggio>"));
    // Here the PDF is a child of the response, after the output.
    EXPECT_THAT(corpo, HasSubstr("</verificaCoperturaAssicurativaDatiAnagraficiOutput><pdf>JVBERi0xLjQKJcOkw7zDtsOfCg=="
                                 "</pdf></verificaAssicurazioneDatiAnagraficiResponse>"));
}

// Runs two failure modes for each check: an error-list answer, which must give the row's own code
// and a body under its root element, and a SOAP fault, whose status and text become the code and
// the message.
TEST_F(InsuranceChecksTest, RegistryErrorsAndFaultsWithEachChecksLabel) {
    ASSERT_TRUE(StartDailyLog(true, false));
    for (const CoverageCheck& controllo : kCoverageChecks) {
        SCOPED_TRACE(controllo.operazione);
        // Setting the rules replaces the earlier set, so the second call in each round sees only
        // the fault rule.
        sim_->SetFaultRules({Rule("* errorlist")});
        const TRisultatoVrexWs errore = CoverageRow(controllo, "A", "AB123CD", "05/03/2021");
        EXPECT_FALSE(errore.Successo);
        EXPECT_EQ(errore.CodiceErrore, controllo.codiceErrore);
        EXPECT_FALSE(errore.szErrore.empty());
        EXPECT_THAT(ResultBody(errore), StartsWith("<" + std::string(controllo.radice) + " xmlns=\"" +
                                                       controllo.radice + "\"><errore><codiceErrore>"));

        sim_->SetFaultRules({Rule("* fault 503 Servizio non disponibile")});
        const std::string prima = DailyLogText();
        const TRisultatoVrexWs fault = CoverageRow(controllo, "A", "AB123CD", "05/03/2021", false, true);
        EXPECT_FALSE(fault.Successo);
        EXPECT_EQ(fault.CodiceErrore, 503);
        EXPECT_EQ(fault.szErrore, "Servizio non disponibile");
        const std::string aggiunto = DailyLogText().substr(prima.size());
        EXPECT_THAT(aggiunto, HasSubstr(" - " + std::string(controllo.etichetta) +
                                        " : Eccezione occorsa durante la ricerca : <SOAP-ENV:Fault>"));
        // A fault must not leave a log line that reports the value of g_SearchInProgress.
        EXPECT_THAT(aggiunto, Not(HasSubstr("g_SearchInProgress vale")));
    }
}

}  // namespace
}  // namespace corvano::test
