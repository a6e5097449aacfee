// Vehicle detail searches through registry-sim: the request each one sends
// (plate, chassis, the moped's plate, the test-plate kind), the result
// document with its own touches (the motor vehicle's namespace removal, the
// test plate's registered office) and the failures with their labels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "common/daily_log.h"
#include "gateway/registry/result_documents.h"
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

using Ricerca = std::function<void(TVrexWsRequest&, TRisultatoVrexWs&)>;

// Fixture whose helpers run any search on a fresh request and fetch the last request the simulator
// saw.
class VehicleSearchesTest : public RegistryTest {
protected:
    // Takes the search as a callable, so one helper serves every operation and argument order; the
    // in-progress flag must be cleared after each call.
    TRisultatoVrexWs Execute(const Ricerca& ricerca, bool pdf = false, bool log = false) {
        auto richiesta = MakeRequest(log);
        richiesta->Pdf = pdf;
        TRisultatoVrexWs risultato;
        ricerca(*richiesta, risultato);
        EXPECT_FALSE(g_SearchInProgress);
        return risultato;
    }
    // Copies the simulator's requests into visti_ and returns a reference into that copy; when
    // none were seen it records the failure and adds an empty entry so the reference still points
    // at an element.
    const sim::SeenRequest& LastRequest() {
        visti_ = sim_->Requests();
        EXPECT_FALSE(visti_.empty());
        if (visti_.empty()) visti_.emplace_back();
        return visti_.back();
    }
    // Replaced on every LastRequest call, so a reference from an earlier call must not be used
    // after the next one; the moped test scopes its first reference for that reason.
    std::vector<sim::SeenRequest> visti_;
};

// One vehicle operation: its fixture name, the service path segment, a sample plate and chassis,
// and an adapter that puts plate and chassis into that operation's own argument order.
struct VehicleCase {
    const char* operazione;
    const char* segmento;
    const char* targa;
    const char* telaio;
    std::function<void(TVrexWsRequest&, const std::string&, const std::string&, TRisultatoVrexWs&)> chiama;
};

const VehicleCase kVehicles[] = {
    {"RicercaAutoveicolo", "dettaglioAutoveicoloComproprietariTrasferimentiRes", "AB123CD", "ZFA19900001234567",
     [](TVrexWsRequest& w, const std::string& t, const std::string& l, TRisultatoVrexWs& r) {
         // The motor vehicle search takes a leading "A", the plate second, and the chassis last,
         // after the result.
         w.RicercaAutoveicolo("A", t, r, l);
     }},
    {"RicercaMotoveicolo", "dettaglioMotoveicoloComproprietariTrasferimentiRes", "AB12345", "ZDM1RC5J05B999999",
     [](TVrexWsRequest& w, const std::string& t, const std::string& l, TRisultatoVrexWs& r) {
         w.RicercaMotoveicolo(t, l, r);
     }},
    {"RicercaRimorchio", "dettaglioRimorchioEsteso", "XA123BC", "ZA9R1234567890123",
     [](TVrexWsRequest& w, const std::string& t, const std::string& l, TRisultatoVrexWs& r) {
         w.RicercaRimorchio(t, l, r);
     }},
};

// Three operations times three forms gives nine requests, each compared with the fixture for its
// operation and form.
TEST_F(VehicleSearchesTest, PlateChassisOrBothAreSentAsGiven) {
    struct Form {
        const char* fixture;
        bool targa;
        bool telaio;
        // Only the form with both fields sets the PDF flag, so its fixture also covers that flag.
        bool pdf;
    };
    const Form forme[] = {
        {"targa", true, false, false},
        {"telaio", false, true, false},
        {"targa_e_telaio", true, true, true},
    };
    for (const VehicleCase& caso : kVehicles) {
        for (const Form& forma : forme) {
            SCOPED_TRACE(std::string(caso.operazione) + " " + forma.fixture);
            // An omitted field is passed as an empty string, not left out of the call.
            const std::string targa = forma.targa ? caso.targa : "";
            const std::string telaio = forma.telaio ? caso.telaio : "";
            Execute([&](TVrexWsRequest& w, TRisultatoVrexWs& r) { caso.chiama(w, targa, telaio, r); }, forma.pdf);
            const sim::SeenRequest& vista = LastRequest();
            // The request goes to the path built from the case's segment, e.g.
            // /Info-ws-sh/services/dettaglioRimorchioEsteso/ for the trailer.
            EXPECT_EQ(vista.target, "/Info-ws-sh/services/" + std::string(caso.segmento) + "/");
            EXPECT_TRUE(XmlEquivalent(ExpectedRequest(caso.operazione, forma.fixture), RequestElement(vista)));
        }
    }
}

TEST_F(VehicleSearchesTest, MotorVehicleResultLosesItsDefaultNamespaceTheOthersKeepIt) {
    // Motor vehicle by chassis only.
    const TRisultatoVrexWs auto_ = Execute([](TVrexWsRequest& w, TRisultatoVrexWs& r) {
        w.RicercaAutoveicolo("A", "", r, "ZFA19900001234567");
    });
    ASSERT_TRUE(auto_.Successo) << auto_.szErrore;
    // The motor vehicle root element comes without its xmlns attribute.
    EXPECT_THAT(ResultBody(auto_), StartsWith("<dettaglioAutoveicoloComproprietariTrasferimentiResResponse>"));
    // Checked on the whole result, prologue included, so that namespace declaration appears
    // nowhere in it.
    EXPECT_THAT(auto_.Risultato, Not(HasSubstr("xmlns=\"dettaglioAutoveicoloComproprietariTrasferimentiResResponse\"")));

    // Motorcycle by chassis only: an answer with accented letters.
    const TRisultatoVrexWs moto = Execute([](TVrexWsRequest& w, TRisultatoVrexWs& r) {
        w.RicercaMotoveicolo("", "ZDM1RC5J05B999999", r);
    });
    ASSERT_TRUE(moto.Successo) << moto.szErrore;
    const std::string corpo = ResultBody(moto);
    // The motorcycle result keeps the default namespace that the motor vehicle result loses.
    EXPECT_THAT(corpo, StartsWith("<dettaglioMotoveicoloComproprietariTrasferimentiResResponse "
                                  "xmlns=\"dettaglioMotoveicoloComproprietariTrasferimentiResResponse\">"));
    EXPECT_THAT(corpo, HasSubstr("<nome>NICCOL\xC3\x92</nome>"));
    EXPECT_THAT(corpo, HasSubstr("<comuneResidenza>CITT\xC3\x80 DI CASTELLO</comuneResidenza>"));
    EXPECT_THAT(corpo, HasSubstr("<listaMessaggi><messaggio><testoMessaggio>VEICOLO RADIATO PER ESPORTAZIONE"
                                 "</testoMessaggio></messaggio></listaMessaggi>"));
    // The body holds no carriage return or line feed, so it reads as a single line.
    EXPECT_THAT(corpo, Not(HasSubstr("\r")));
    EXPECT_THAT(corpo, Not(HasSubstr("\n")));
}

TEST_F(VehicleSearchesTest, MopedSendsItsPlateEvenWhenEmpty) {
    // The moped search takes the plate alone, with no chassis argument.
    const TRisultatoVrexWs r =
        Execute([](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaCiclomotore("X9Y8Z7", r); });
    ASSERT_TRUE(r.Successo) << r.szErrore;
    {
        // Scoped so this reference into visti_ is gone before the next LastRequest call replaces
        // it.
        const sim::SeenRequest& vista = LastRequest();
        // Port type with "Con", request element without.
        EXPECT_EQ(vista.target, "/Info-ws-sh/services/dettaglioCiclomotoreConComproprietariTrasferimentiRes/");
        EXPECT_TRUE(XmlEquivalent(ExpectedRequest("RicercaCiclomotore", "targa"), RequestElement(vista)));
    }
    const std::string corpo = ResultBody(r);
    EXPECT_THAT(corpo, StartsWith("<dettaglioCiclomotoreComproprietariTrasferimentiResResponse "
                                  "xmlns=\"dettaglioCiclomotoreComproprietariTrasferimentiResResponse\">"));
    EXPECT_THAT(corpo, HasSubstr("<cognome>PER\xC3\x92</cognome>"));
    EXPECT_THAT(corpo, HasSubstr("<descrizioneComune>CANT\xC3\x99</descrizioneComune>"));
    EXPECT_THAT(corpo, HasSubstr("<pdf>JVBERi0xLjQKJcOkw7zDtsOfCg==</pdf>"));

    // An empty plate still names `targa`, written as an empty element.
    const TRisultatoVrexWs vuota = Execute([](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaCiclomotore("", r); });
    EXPECT_TRUE(vuota.Successo) << vuota.szErrore;
    const sim::SeenRequest& vista = LastRequest();
    EXPECT_TRUE(XmlEquivalent(ExpectedRequest("RicercaCiclomotore", "targa_vuota"), RequestElement(vista)));
    // Beyond XML equivalence, the raw body must write the empty plate as a self-closing element
    // with the ns1 prefix.
    EXPECT_THAT(vista.body, HasSubstr("<ns1:targa/>"));
}

TEST_F(VehicleSearchesTest, TrailerResultAndTheRegistrysErrorList) {
    const TRisultatoVrexWs trovato =
        Execute([](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaRimorchio("XA123BC", "", r); });
    ASSERT_TRUE(trovato.Successo) << trovato.szErrore;
    const std::string corpo = ResultBody(trovato);
    EXPECT_THAT(corpo, StartsWith("<dettaglioRimorchioEstesoResponse xmlns=\"dettaglioRimorchioEstesoResponse\">"));
    EXPECT_THAT(corpo, HasSubstr("<denominazionePersonaGiuridica>SOCIET\xC3\x80 AGRICOLA FORL\xC3\x8C SRL"));
    // Both notes are kept, in the order received.
    EXPECT_THAT(corpo, HasSubstr("<noteVeicolo><nota>GANCIO DI TRAINO OMOLOGATO</nota><nota>VEICOLO GI\xC3\x80 "
                                 "SOTTOPOSTO A FERMO AMMINISTRATIVO</nota></noteVeicolo>"));
    EXPECT_THAT(corpo, HasSubstr("<pdf>JVBERi0xLjQKJcOkw7zDtsOfCg==</pdf>"));

    // The service's other answer: two `errore` entries, the first with two
    // codes. The first code is not a number, so the code is 0.
    const TRisultatoVrexWs assente =
        Execute([](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaRimorchio("", "ZA9R1234567890123", r); });
    // A chassis-only trailer search gets that error answer, so the search fails.
    EXPECT_FALSE(assente.Successo);
    EXPECT_EQ(assente.CodiceErrore, 0);
    EXPECT_EQ(assente.szErrore, "VEICOLO NON TROVATO");
    const std::string errori = ResultBody(assente);
    // The body keeps both errore entries with every code; the numeric 12 of the second entry does
    // not take the place of the 0.
    EXPECT_THAT(errori, HasSubstr("<errore><codiceErrore>VB0003</codiceErrore><codiceErrore>VB0099</codiceErrore>"
                                  "<descrizioneErrore>VEICOLO NON TROVATO</descrizioneErrore></errore>"
                                  "<errore><codiceErrore>12</codiceErrore>"));
}

TEST_F(VehicleSearchesTest, TestPlateKindIsComparedExactly) {
    struct CaseRow {
        const char* tipo;
        const char* fixture;
    };
    // Only the upper-case kinds "C" and "M" pick the motorcycle-and-moped request; lower case,
    // empty and any other letter all get the motor-vehicle-and-trailer one.
    const CaseRow casi[] = {
        {"C", "motoveicolo_e_ciclomotore"}, {"M", "motoveicolo_e_ciclomotore"},
        {"A", "autoveicolo_e_rimorchio"},   {"R", "autoveicolo_e_rimorchio"},
        {"c", "autoveicolo_e_rimorchio"},   {"", "autoveicolo_e_rimorchio"},
        {"m", "autoveicolo_e_rimorchio"},   {"X", "autoveicolo_e_rimorchio"},
    };
    // The plate is the same every time, so only the kind decides which fixture the request must
    // match.
    for (const CaseRow& caso : casi) {
        SCOPED_TRACE(std::string("kind \"") + caso.tipo + "\"");
        const TRisultatoVrexWs r =
            Execute([&](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaTargaProva("X001MI", caso.tipo, r); });
        EXPECT_TRUE(r.Successo) << r.szErrore;
        const sim::SeenRequest& vista = LastRequest();
        EXPECT_EQ(vista.target, "/Info-ws-sh/services/dettaglioTargaProva/");
        EXPECT_TRUE(XmlEquivalent(ExpectedRequest("RicercaTargaProva", caso.fixture), RequestElement(vista)));
    }
}

TEST_F(VehicleSearchesTest, TestPlateRegisteredOfficeLosesItsProvinceCode) {
    struct CaseRow {
        const char* targa;
        const char* sedeRicevuta;
        const char* sedeRisultato;  // nullptr: no `sedeSociale` in the result
    };
    // Worked case: in "MI MILANO" the third character is a blank and the first two are not "LA",
    // so the first three characters are dropped, leaving "MILANO".
    const CaseRow casi[] = {
        {"X001MI", "MI MILANO", "MILANO"},
        {"X006FC", "FC FORL\xC3\x8C", "FORL\xC3\x8C"}, // the province code before an accented name
        {"X002SP", "LA SPEZIA", "LA SPEZIA"},          // LA and a blank: the name itself
        {"X003SP", "la spezia", "la spezia"},          // compared upper-cased
        {"X004RM", "ROMA", "ROMA"},                    // no blank in third place
        {"X005RM", "RM", "RM"},                        // too short
        {"X007NI", nullptr, nullptr},                  // no company data
    };
    for (const CaseRow& caso : casi) {
        SCOPED_TRACE(caso.targa);
        const TRisultatoVrexWs r =
            Execute([&](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaTargaProva(caso.targa, "M", r); });
        // ASSERT stops the whole test at the first plate whose search fails.
        ASSERT_TRUE(r.Successo) << r.szErrore;
        const std::string corpo = ResultBody(r);
        EXPECT_THAT(corpo, StartsWith("<dettaglioTargaProvaResponse xmlns=\"dettaglioTargaProvaResponse\">"));
        // No company data means no datiImpresa element at all, not an empty sedeSociale.
        if (caso.sedeRisultato == nullptr) {
            EXPECT_THAT(corpo, Not(HasSubstr("datiImpresa")));
        } else {
            EXPECT_THAT(corpo, HasSubstr(std::string("<sedeSociale>") + caso.sedeRisultato + "</sedeSociale>"));
            // The rest of the company data is written again unchanged.
            EXPECT_THAT(corpo, HasSubstr("<nome>NICCOL\xC3\x92</nome>"));
            // The ampersand is escaped again as &amp; when the company data is written back.
            EXPECT_THAT(corpo, HasSubstr("<ragioneSociale>MOTO D'ANGELO &amp; FIGLI SAS</ragioneSociale>"));
        }
        // The messages and the PDF are present for every plate, with or without company data.
        EXPECT_THAT(corpo, HasSubstr("<listaMessaggi><messaggio><testoMessaggio>AUTORIZZAZIONE VALIDA</testoMessaggio>"
                                     "</messaggio><messaggio><testoMessaggio>VERIFICARE L'ENTIT\xC3\x80 DELLA CAUZIONE"));
        EXPECT_THAT(corpo, HasSubstr("<pdf>JVBERi0xLjQKJcOkw7zDtsOfCjEgMCBvYmoKPDwvVHlwZS9DYXRhbG9nPj4KZW5kb2JqCg==</pdf>"));
    }
}

TEST_F(VehicleSearchesTest, TestPlateWithRegistryErrorsKeepsTheOfficeAsReceived) {
    // X008ER is answered with registry errors; the office then stays "MI MILANO", keeping the
    // province code that a successful search drops.
    const TRisultatoVrexWs r =
        Execute([](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaTargaProva("X008ER", "A", r); });
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 32);
    // The error text keeps its accented letters as UTF-8.
    EXPECT_EQ(r.szErrore, "Autorizzazione revocata: la targa prova non \xC3\xA8 pi\xC3\xB9 utilizzabile");
    EXPECT_THAT(ResultBody(r), HasSubstr("<sedeSociale>MI MILANO</sedeSociale>"));
}

TEST_F(VehicleSearchesTest, FailuresCarryEachSearchsLabel) {
    struct CaseRow {
        const char* etichetta;
        bool righeStato;  // the two "g_SearchInProgress vale " lines
        Ricerca ricerca;
    };
    // Only the plate and moped searches write the two in-progress lines; the other three write
    // just the exception line.
    const CaseRow casi[] = {
        {"TARGA", true, [](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaAutoveicolo("A", "AB123CD", r, ""); }},
        {"MOTOVEICOLO", false, [](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaMotoveicolo("AB12345", "", r); }},
        {"CICLOMOTORE", true, [](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaCiclomotore("X9Y8Z7", r); }},
        {"RIMORCHIO", false, [](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaRimorchio("XA123BC", "", r); }},
        {"TARGA DI PROVA", false,
         [](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaTargaProva("X001MI", "A", r); }},
    };
    // The log is started once, and one fault rule serves all five searches.
    ASSERT_TRUE(StartDailyLog(true, false));
    sim_->SetFaultRules({Rule("* fault 55 Servizio sospeso per manutenzione")});
    for (const CaseRow& caso : casi) {
        SCOPED_TRACE(caso.etichetta);
        // The log text before the call; cutting that many bytes off the text after it leaves only
        // this call's lines, which relies on the log only growing.
        const std::string prima = DailyLogText();
        // log is set to true so the search writes to the daily log.
        const TRisultatoVrexWs r = Execute(caso.ricerca, false, true);
        EXPECT_FALSE(r.Successo);
        EXPECT_EQ(r.CodiceErrore, 55);
        EXPECT_EQ(r.szErrore, "Servizio sospeso per manutenzione");
        const std::string aggiunto = DailyLogText().substr(prima.size());
        // Each search labels its exception line with its own name, e.g. " - RIMORCHIO : Eccezione
        // occorsa durante la ricerca" for the trailer.
        EXPECT_THAT(aggiunto, HasSubstr(std::string(" - ") + caso.etichetta +
                                        " : Eccezione occorsa durante la ricerca : <SOAP-ENV:Fault>"));
        if (caso.righeStato) {
            // Both values must appear, -1 and 0; their order is not checked.
            EXPECT_THAT(aggiunto, HasSubstr("g_SearchInProgress vale -1"));
            EXPECT_THAT(aggiunto, HasSubstr("g_SearchInProgress vale 0"));
        } else {
            EXPECT_THAT(aggiunto, Not(HasSubstr("g_SearchInProgress vale")));
        }
    }
}

TEST_F(VehicleSearchesTest, EachServicesOwnFaultAndErrorAnswers) {
    struct CaseRow {
        const char* nome;
        Ricerca ricerca;
        // The code that the error list yields for that service: 12 for three of them, 31 for the
        // test plate.
        int32_t codiceErrore;
    };
    const CaseRow casi[] = {
        {"motorcycle", [](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaMotoveicolo("AB12345", "", r); }, 12},
        {"moped", [](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaCiclomotore("X9Y8Z7", r); }, 12},
        {"trailer", [](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaRimorchio("XA123BC", "", r); }, 12},
        {"test plate", [](TVrexWsRequest& w, TRisultatoVrexWs& r) { w.RicercaTargaProva("X001MI", "A", r); }, 31},
    };
    for (const CaseRow& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // Set again on each iteration because the errorlist rule below replaces it.
        sim_->SetFaultRules({Rule("* fault")});
        const TRisultatoVrexWs fault = Execute(caso.ricerca);
        EXPECT_FALSE(fault.Successo);
        EXPECT_EQ(fault.CodiceErrore, 0);  // "SOAP-ENV:Server" is not a number
        EXPECT_THAT(fault.szErrore, HasSubstr("momentaneamente non disponibile: riprovare pi\xC3\xB9 tardi"));

        // Error-list answer for the same search; its text must not be empty.
        sim_->SetFaultRules({Rule("* errorlist")});
        const TRisultatoVrexWs errore = Execute(caso.ricerca);
        EXPECT_FALSE(errore.Successo);
        EXPECT_FALSE(errore.szErrore.empty());
        EXPECT_EQ(errore.CodiceErrore, caso.codiceErrore);
        // The failed result still carries the error list in its body.
        EXPECT_THAT(ResultBody(errore), HasSubstr("<errore><codiceErrore>"));
    }
}

}  // namespace
}  // namespace corvano::test
