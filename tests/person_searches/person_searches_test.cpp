// Natural person and company searches against registry-sim: the request each
// sends (identity forms, birth date reading, origins), the received element
// as result, "pf.xml", the synonym item rewrite and the registry's errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "gateway/registry/latin1_xml_text.h"
#include "gateway/registry/result_documents.h"
#include "gateway/registry/search_in_progress.h"
#include "tests/registry/registry_fixture.h"
#include "tests/support/search_request.h"
#include "tests/support/xml_compare.h"

namespace corvano::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kPersonServiceUrl = "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita";
constexpr const char* kCompanyServiceUrl = "dettaglioPersonaGiuridicaListaVeicoliCompleta";

// The part of a response file from the start tag of `element` (with its
// prefix) to its end tag: what the registry sent as that element.
std::string ElementInFile(const std::string& file, const std::string& element) {
    const size_t start = file.find("<ns2:" + element);
    const std::string closing = "</ns2:" + element + ">";
    const size_t end = file.find(closing);
    if (start == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "no " << element << " in the response file";
        return {};
    }
    return file.substr(start, end + closing.size() - start);
}

class PersonSearchTest : public RegistryTest {
protected:
    struct PersonCase {
        std::string cognome = "ROSSI";
        std::string nome = "MARIO";
        std::string dataNascita = "31/12/1970";
        std::string statoEstero;
        std::string provincia = "RM";
        std::string comune = "ROMA";
    };
    struct CompanyCase {
        std::string denominazione = "EDILIZIA BIANCHI SRL";
        std::string origineSede = "I";
        std::string progressivo;
        std::string codice;
        std::string provincia = "MI";
        std::string comune = "MILANO";
    };

    TRisultatoVrexWs SearchPerson(const PersonCase& p, bool pdf = false) {
        TRisultatoVrexWs r;
        auto richiesta = MakeRequest();
        richiesta->Pdf = pdf;
        richiesta->RicercaPersonaFisica(p.cognome, p.nome, r, p.dataNascita, p.statoEstero, p.provincia, p.comune);
        return r;
    }
    TRisultatoVrexWs SearchCompany(const CompanyCase& s) {
        TRisultatoVrexWs r;
        MakeRequest()->RicercaPersonaGiuridica(s.denominazione, s.origineSede, r, s.progressivo, s.codice,
                                             s.provincia, s.comune);
        return r;
    }
    std::string LastRequest() const {
        const auto viste = sim_->Requests();
        if (viste.empty()) return {};
        return RequestElement(viste.back());
    }
    std::string ReplyOf(const char* servizio) const {
        return ReadFile(SimResponses() / (std::string(servizio) + ".xml"));
    }
    std::filesystem::path PfXml() const { return dir_.path() / "pf.xml"; }
};

// ---- Natural persons: the request ----

TEST_F(PersonSearchTest, BirthInItalySendsTheItalianPlaceAndIgnoresTheForeignCountry) {
    PersonCase p;
    p.cognome = "D'ANGELO";
    p.nome = "NICOLÒ";
    p.statoEstero = "D";
    p.provincia = "FC";
    p.comune = "FORLÌ";
    const TRisultatoVrexWs r = SearchPerson(p);
    ASSERT_TRUE(r.Successo) << r.CodiceErrore << " " << r.szErrore;
    const auto viste = sim_->Requests();
    ASSERT_EQ(viste.size(), 1u);
    EXPECT_EQ(viste[0].target, "/Info-ws-sh/services/" + std::string(kPersonServiceUrl) + "/");
    EXPECT_TRUE(XmlEquivalent(ExpectedRequest("RicercaPersonaFisica", "nato_in_italia"), LastRequest()));
    EXPECT_FALSE(g_SearchInProgress);
}

TEST_F(PersonSearchTest, EmptyProvinceSendsTheForeignCountryWithOriginE) {
    PersonCase p;
    p.cognome = "MÜLLER";
    p.nome = "HANS";
    p.statoEstero = "D";
    p.provincia = "";
    p.comune = "MÜNCHEN";  // not sent: the place of birth is abroad
    ASSERT_TRUE(SearchPerson(p, /*pdf=*/true).Successo);
    EXPECT_TRUE(XmlEquivalent(ExpectedRequest("RicercaPersonaFisica", "nato_all_estero"), LastRequest()));
}

TEST_F(PersonSearchTest, EmptyProvinceAndCountryStillSendOriginEWithoutPlaceOrCountry) {
    PersonCase p;
    p.nome = "";
    p.dataNascita = "31-12-70";
    p.provincia = "";
    p.comune = "";
    ASSERT_TRUE(SearchPerson(p).Successo);
    EXPECT_TRUE(XmlEquivalent(ExpectedRequest("RicercaPersonaFisica", "estero_senza_stato"), LastRequest()));
}

TEST_F(PersonSearchTest, BirthDateIsReadDayFirstThenMonthFirstThenIso) {
    const struct {
        const char* data;
        const char* inviata;
    } casi[] = {
        {"31/12/1970", "1970-12-31"},  // day first
        {"12/31/1970", "1970-12-31"},  // not a valid day-first date: read month first
        {"1970-12-31", "1970-12-31"},  // ISO
        {"05/03/2021", "2021-03-05"},  // valid both ways: day first wins
        {"31-12-70", "1899-12-30"},    // unreadable: the zero date is sent
        {"", "1899-12-30"},
    };
    for (const auto& caso : casi) {
        PersonCase p;
        p.dataNascita = caso.data;
        ASSERT_TRUE(SearchPerson(p).Successo) << caso.data;
        EXPECT_EQ(ElementText(LastRequest(), "dataNascita"), caso.inviata) << caso.data;
    }
}

// ---- Natural persons: the result ----

TEST_F(PersonSearchTest, ResultIsTheReceivedElementWithUnlistedElementsAndPfXmlHoldsIt) {
    WriteFile(PfXml(), "risultato precedente");
    const TRisultatoVrexWs r = SearchPerson(PersonCase{});
    ASSERT_TRUE(r.Successo) << r.szErrore;
    const std::string ricevuto = ElementInFile(ReplyOf(kPersonServiceUrl), std::string(kPersonServiceUrl) + "Response");
    // The element exactly as the registry sent it, in ISO-8859-1 after the prolog.
    EXPECT_EQ(r.Risultato, std::string(kResultPrologue) + Utf8ToLatin1Xml(ricevuto));
    EXPECT_THAT(r.Risultato, HasSubstr("<ns2:nome>NICOL\xD2</ns2:nome>"));
    EXPECT_THAT(r.Risultato, HasSubstr("<ns2:comuneResidenza>FORL\xCC</ns2:comuneResidenza>"));
    // Elements the contract does not list are kept.
    EXPECT_THAT(r.Risultato, HasSubstr("<ns2:statoSoggetto>IN VITA</ns2:statoSoggetto>"));
    EXPECT_THAT(r.Risultato, HasSubstr("<ns2:codiceCatastaleResidenza>D704</ns2:codiceCatastaleResidenza>"));
    EXPECT_EQ(ReadFile(PfXml()), Utf8ToLatin1Xml(ricevuto) + "\r\n");
    // pf.xml holds the person's data: readable by its owner only.
    struct stat info {};
    ASSERT_EQ(stat(PfXml().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PersonSearchTest, RegistryErrorListGivesItsCodeAndKeepsTheDocument) {
    sim_->SetFaultRules({Rule(std::string("service=") + kPersonServiceUrl + " errorlist")});
    const TRisultatoVrexWs r = SearchPerson(PersonCase{});
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 55);
    EXPECT_EQ(r.szErrore, "Più soggetti corrispondono ai dati anagrafici indicati: specificare il codice fiscale");
    EXPECT_THAT(r.Risultato, StartsWith(std::string(kResultPrologue) + "<ns2:" + kPersonServiceUrl + "Response"));
    EXPECT_THAT(r.Risultato, HasSubstr("<ns2:codiceErrore>55</ns2:codiceErrore>"));
    EXPECT_THAT(ReadFile(PfXml()), HasSubstr("<ns2:codiceErrore>55</ns2:codiceErrore>"));
}

TEST_F(PersonSearchTest, FailedCallsLeaveThePreviousPfXml) {
    ASSERT_TRUE(SearchPerson(PersonCase{}).Successo);
    const std::string precedente = ReadFile(PfXml());
    ASSERT_FALSE(precedente.empty());

    sim_->SetFaultRules({Rule(std::string("service=") + kPersonServiceUrl + " fault")});
    TRisultatoVrexWs r = SearchPerson(PersonCase{});
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 0);  // "SOAP-ENV:Server" is no number
    EXPECT_EQ(r.szErrore, "Servizio " + std::string(kPersonServiceUrl) +
                              " momentaneamente non disponibile: riprovare più tardi");
    EXPECT_EQ(ReadFile(PfXml()), precedente);

    sim_->SetFaultRules({Rule("* http500")});
    r = SearchPerson(PersonCase{});
    EXPECT_EQ(r.CodiceErrore, kTransportFailureCode);
    EXPECT_EQ(ReadFile(PfXml()), precedente);
    EXPECT_FALSE(g_SearchInProgress);
}

// ---- Companies: the request ----

TEST_F(PersonSearchTest, CompanyWithoutSynonymUsesTheSearchForm) {
    CompanyCase s;
    s.denominazione = "CAFFÈ & CO SRL";
    s.provincia = "CO";
    s.comune = "CANTÙ";
    ASSERT_TRUE(SearchCompany(s).Successo);
    const auto viste = sim_->Requests();
    ASSERT_EQ(viste.size(), 1u);
    EXPECT_EQ(viste[0].target, "/Info-ws-sh/services/" + std::string(kCompanyServiceUrl) + "/");
    EXPECT_TRUE(XmlEquivalent(ExpectedRequest("RicercaPersonaGiuridica", "forma_ricerca"), LastRequest()));
}

TEST_F(PersonSearchTest, CompanyWithSynonymUsesTheExactForm) {
    CompanyCase s;
    s.origineSede = "E";  // the seat is still sent as an Italian place
    s.codice = "M0001";
    s.progressivo = "2";
    s.provincia = "MB";
    s.comune = "MONZA";
    ASSERT_TRUE(SearchCompany(s).Successo);
    EXPECT_TRUE(XmlEquivalent(ExpectedRequest("RicercaPersonaGiuridica", "forma_esatta"), LastRequest()));

    // A sequence alone is enough for the exact form; the empty code is left out.
    s = CompanyCase{};
    s.progressivo = "2";
    ASSERT_TRUE(SearchCompany(s).Successo);
    EXPECT_TRUE(XmlEquivalent(ExpectedRequest("RicercaPersonaGiuridica", "forma_esatta_senza_codice"),
                              LastRequest()));

    // A code alone too, with the sequence 0.
    s = CompanyCase{};
    s.codice = "M0002";
    ASSERT_TRUE(SearchCompany(s).Successo);
    const std::string inviata = LastRequest();
    EXPECT_TRUE(HasElement(inviata, "anagraficaEstesa"));
    EXPECT_FALSE(HasElement(inviata, "anagraficaRicerca"));
    EXPECT_EQ(ElementText(inviata, "codiceSinonimia"), "M0002");
    EXPECT_EQ(ElementText(inviata, "progressivoSinonimia"), "0");
}

TEST_F(PersonSearchTest, CompanySeatOriginAndSynonymSequenceReading) {
    const struct {
        const char* origine;
        const char* progressivo;
        const char* origineInviata;
        const char* progressivoInviato;
    } casi[] = {
        {"I", "1", "I", "1"},
        {"E", " 7 ", "E", "7"},  // blanks around the sequence are dropped
        {"e", "x", "I", "0"},    // lower case is no origin: the first value, "I"; no number: 0
        {"", "", "I", ""},       // search form: no sequence at all
        {"ESTERO", "", "I", ""},
    };
    for (const auto& caso : casi) {
        CompanyCase s;
        s.origineSede = caso.origine;
        s.progressivo = caso.progressivo;
        ASSERT_TRUE(SearchCompany(s).Successo) << caso.origine;
        const std::string inviata = LastRequest();
        EXPECT_EQ(ElementText(inviata, "origineSede"), caso.origineInviata) << caso.origine;
        EXPECT_EQ(ElementText(inviata, "progressivoSinonimia"), caso.progressivoInviato) << caso.origine;
    }
}

// ---- Companies: the result ----

TEST_F(PersonSearchTest, CompanyResultIsTheReceivedElementWithAccentsAndUnlistedElements) {
    const TRisultatoVrexWs r = SearchCompany(CompanyCase{});
    ASSERT_TRUE(r.Successo) << r.szErrore;
    const std::string ricevuto = ElementInFile(ReplyOf(kCompanyServiceUrl), std::string(kCompanyServiceUrl) + "Response");
    EXPECT_EQ(r.Risultato, std::string(kResultPrologue) + Utf8ToLatin1Xml(ricevuto));
    EXPECT_THAT(r.Risultato, HasSubstr("CANT\xD9"));
    EXPECT_THAT(r.Risultato, HasSubstr("<ns2:dataCostituzione>1998-04-01</ns2:dataCostituzione>"));
    // All three synonyms, with their full text.
    EXPECT_THAT(r.Risultato, HasSubstr("EDILIZIA BIANCHI &amp; FIGLI SRL"));
    EXPECT_FALSE(std::filesystem::exists(PfXml()));  // only the person search writes it
}

TEST_F(PersonSearchTest, CompanySynonymItemsBecomeSinonimoPersonaGiuridica) {
    TempDir risposte;
    std::filesystem::copy_file(std::filesystem::path(SEARCHES_FIXTURES) / "RicercaPersonaGiuridica" /
                                   "risposta_sinonimi_item.xml",
                               risposte.path() / (std::string(kCompanyServiceUrl) + ".xml"));
    sim::RegistrySimOptions opzioni = SimOptions();
    opzioni.responsesDir = risposte.path();
    StartSim(opzioni);

    const TRisultatoVrexWs r = SearchCompany(CompanyCase{});
    ASSERT_TRUE(r.Successo) << r.szErrore;
    EXPECT_THAT(r.Risultato, Not(HasSubstr("item")));
    EXPECT_THAT(r.Risultato,
                HasSubstr("<ns2:listaSinonimiPersonaGiuridica><sinonimoPersonaGiuridica>"
                          "<ns2:denominazionePersonaGiuridica>SOCIET\xC0 AGRICOLA LE QUERCE"));
    EXPECT_THAT(r.Risultato, HasSubstr("<ns2:progressivoSinonimia>2</ns2:progressivoSinonimia>"
                                       "</sinonimoPersonaGiuridica></ns2:listaSinonimiPersonaGiuridica>"));
    // Still one well-formed document.
    pugi::xml_document documento;
    EXPECT_TRUE(documento.load_buffer(r.Risultato.data(), r.Risultato.size()));
}

TEST_F(PersonSearchTest, CompanyRegistryErrorListAndFault) {
    sim_->SetFaultRules({Rule(std::string("service=") + kCompanyServiceUrl + " errorlist")});
    TRisultatoVrexWs r = SearchCompany(CompanyCase{});
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 56);
    EXPECT_EQ(r.szErrore, "Persona giuridica non presente in archivio");
    EXPECT_THAT(r.Risultato, StartsWith(std::string(kResultPrologue) + "<ns2:" + kCompanyServiceUrl + "Response"));

    sim_->SetFaultRules({Rule(std::string("service=") + kCompanyServiceUrl + " fault 321 Denominazione troppo lunga")});
    r = SearchCompany(CompanyCase{});
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 321);
    EXPECT_EQ(r.szErrore, "Denominazione troppo lunga");
    EXPECT_FALSE(g_SearchInProgress);
}

}  // namespace
}  // namespace corvano::test
