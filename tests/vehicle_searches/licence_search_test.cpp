// Driving licence search through registry-sim: the preview flag and the PDF
// flag in the request, the result document with the preview it returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/daily_log.h"
#include "gateway/registry/search_in_progress.h"
#include "tests/registry/registry_fixture.h"
#include "tests/support/search_request.h"
#include "tests/support/xml_compare.h"
#include "tests/vehicle_searches/vehicle_searches_support.h"

namespace corvano::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fixture over RegistryTest whose helper runs one licence search on a fresh request and hands back
// the result by value.
class LicenceSearchTest : public RegistryTest {
protected:
    // Builds the request with MakeRequest(log) and sets its Pdf flag before the call, while the
    // preview flag is passed as an argument, so the two flags travel by different routes.
    TRisultatoVrexWs RunSearch(const std::string& numero, bool anteprima, bool pdf = false, bool log = false) {
        auto richiesta = MakeRequest(log);
        richiesta->Pdf = pdf;
        TRisultatoVrexWs risultato;
        richiesta->RicercaPatente(numero, anteprima, risultato);
        // Every search, whether it succeeds or fails, must leave the global in-progress flag
        // cleared; a search that left it set fails the test here.
        EXPECT_FALSE(g_SearchInProgress);
        return risultato;
    }
};

TEST_F(LicenceSearchTest, PreviewAndPdfAreIndependentFlagsOfTheRequest) {
    // The search step passes true exactly for AnteprimaPatente "TRUE"; "true"
    // reaches this operation as false.
    struct CaseRow {
        bool anteprima;
        bool pdf;
        const char* fixture;
    };
    const CaseRow casi[] = {
        {true, false, "anteprima"},
        {false, false, "senza_anteprima"},
        {true, true, "pdf_e_anteprima"},
        {false, true, "solo_pdf"},
    };
    // Four requests, one per combination of the two flags, all for the same licence number; each
    // is checked against its own request fixture.
    for (const CaseRow& caso : casi) {
        SCOPED_TRACE(caso.fixture);
        const TRisultatoVrexWs r = RunSearch("U1B765432C", caso.anteprima, caso.pdf);
        EXPECT_TRUE(r.Successo) << r.szErrore;
        // Copies the last request the simulator recorded, which is the one this iteration's search
        // sent.
        const sim::SeenRequest vista = sim_->Requests().back();
        EXPECT_EQ(vista.target, "/Info-ws-sh/services/dettaglioPatenteAdattamentiEOstativi/");
        EXPECT_EQ(vista.plate, "U1B765432C");
        EXPECT_TRUE(XmlEquivalent(ExpectedRequest("RicercaPatente", caso.fixture), RequestElement(vista)));
    }
}

TEST_F(LicenceSearchTest, ResultCarriesTheLicenceWithItsPreviewAndPdf) {
    // Preview and PDF are both requested, so the answer holds the preview block and a separate pdf
    // element.
    const TRisultatoVrexWs r = RunSearch("U1B765432C", true, true);
    ASSERT_TRUE(r.Successo) << r.szErrore;
    const std::string corpo = ResultBody(r);
    // The response root keeps its default namespace, unlike the motor vehicle result.
    EXPECT_THAT(corpo, StartsWith("<dettaglioPatenteAdattamentiEOstativiResponse "
                                  "xmlns=\"dettaglioPatenteAdattamentiEOstativiResponse\">"
                                  "<dettaglioPatenteAdattamentiEOstativiOutput><anagrafica>"));
    // Accented names arrive as two-byte UTF-8 sequences and must come through unchanged.
    EXPECT_THAT(corpo, HasSubstr("<nome>NICCOL\xC3\x92</nome><cognome>FORNAS\xC3\x88</cognome>"));
    EXPECT_THAT(corpo, HasSubstr("<comuneResidenza>FORL\xC3\x8C</comuneResidenza>"));
    EXPECT_THAT(corpo, HasSubstr("<listaAdattamenti><adattamento><descrizioneAdattamento>COMANDI AL VOLANTE"
                                 "</descrizioneAdattamento><descrizioneAnnotazione>VALIDIT\xC3\x80 LIMITATA AI VEICOLI "
                                 "ADATTATI</descrizioneAnnotazione></adattamento></listaAdattamenti>"));
    EXPECT_THAT(corpo, HasSubstr("<pdfAnteprimaPatente><pdf>JVBERi0xLjQKJeLjz9MK</pdf><messaggio>ANTEPRIMA "
                                 "DISPONIBILE: VALIDIT\xC3\x80 30 GIORNI</messaggio></pdfAnteprimaPatente>"));
    EXPECT_THAT(corpo, HasSubstr("<pdf>JVBERi0xLjQKJcOkw7zDtsOfCjEgMCBvYmoKPDwvVHlwZS9DYXRhbG9nPj4KZW5kb2JqCg==</pdf>"));
    // Lists the answer did not hold stay out of the result.
    EXPECT_THAT(corpo, ::testing::Not(HasSubstr("listaOstativi")));
}

TEST_F(LicenceSearchTest, RegistryErrorsAndFaults) {
    // With the errorlist rule the simulator answers with an error list, and the code 40 and the
    // text below come from that list.
    sim_->SetFaultRules({Rule("* errorlist")});
    const TRisultatoVrexWs errore = RunSearch("U1B765432C", false);
    EXPECT_FALSE(errore.Successo);
    EXPECT_EQ(errore.CodiceErrore, 40);
    EXPECT_EQ(errore.szErrore, "Patente non presente in archivio");
    // A failed search still returns the document, with the errore element right under the response
    // root.
    EXPECT_THAT(ResultBody(errore), StartsWith("<dettaglioPatenteAdattamentiEOstativiResponse "
                                                   "xmlns=\"dettaglioPatenteAdattamentiEOstativiResponse\"><errore>"));

    // Logging is started before the fault case, the only call in this test made with log set to
    // true.
    ASSERT_TRUE(StartDailyLog(true, false));
    sim_->SetFaultRules({Rule("* fault 907 Utente non abilitato al servizio patenti")});
    const TRisultatoVrexWs fault = RunSearch("U1B765432C", false, false, true);
    EXPECT_FALSE(fault.Successo);
    // For a SOAP fault the code and the text come from the fault rule: 907 and the words after it.
    EXPECT_EQ(fault.CodiceErrore, 907);
    EXPECT_EQ(fault.szErrore, "Utente non abilitato al servizio patenti");
    const std::string log = DailyLogText();
    EXPECT_THAT(log, HasSubstr(" - PATENTE : Eccezione occorsa durante la ricerca : <SOAP-ENV:Fault>"));
    // The licence search writes no in-progress status lines to the log, unlike the plate and moped
    // searches.
    EXPECT_THAT(log, ::testing::Not(HasSubstr("g_SearchInProgress vale")));
}

}  // namespace
}  // namespace corvano::test
