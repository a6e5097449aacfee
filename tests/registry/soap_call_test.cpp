// The call skeleton against registry-sim: success, the registry's error list,
// SOAP faults, transport failures, time-outs, dump files and the WS-Security head.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/daily_log.h"
#include "gateway/contracts/type_registry.h"
#include "gateway/registry/result_documents.h"
#include "gateway/registry/search_in_progress.h"
#include "gateway/registry/search_interrupted.h"
#include "tests/registry/registry_fixture.h"
#include "tests/support/wait_until.h"

namespace corvano::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The service name is appended to Base(). The simulator's canned answer file has the same name,
// and the success test compares soap_response.xml with that file.
constexpr const char* kVehicleServiceUrl = "dettaglioAutoveicoloComproprietariTrasferimentiRes";

class SoapCallTest : public RegistryTest {
protected:
    // A new request object is made for each search because one object serves a single call only
    // (see TheTransportServesOneCallOnly).
    TRisultatoVrexWs SearchPlate(const std::string& targa, bool log = false) {
        TRisultatoVrexWs risultato;
        MakeRequest(log)->RicercaAutoveicolo("A", targa, risultato, "");
        return risultato;
    }
};

TEST_F(SoapCallTest, SuccessGivesTheResultDocumentAndTheDumpFiles) {
    const TRisultatoVrexWs r = SearchPlate("AB123CD");
    ASSERT_TRUE(r.Successo) << r.CodiceErrore << " " << r.szErrore;
    EXPECT_EQ(r.CodiceErrore, 0);
    EXPECT_THAT(r.Risultato, StartsWith(std::string(kResultPrologue) +
                                        "<dettaglioAutoveicoloComproprietariTrasferimentiResResponse>"));
    // The default namespace on the answer's elements is removed, as RemoveAutoveicoloNamespace
    // does.
    EXPECT_THAT(r.Risultato, Not(HasSubstr("xmlns=\"dettaglioAutoveicolo")));
    // By default accented letters travel as their UTF-8 bytes, whatever the prolog says.
    EXPECT_THAT(r.Risultato, HasSubstr("<nome>NICOL\xC3\x92</nome>"));
    EXPECT_THAT(r.Risultato, HasSubstr("<comuneResidenza>FORL\xC3\x8C</comuneResidenza>"));
    // The global flag must be back to false once the call returns, whatever its outcome.
    EXPECT_FALSE(g_SearchInProgress);

    // The simulator records each request it receives, so exactly one entry means the search sent a
    // single call with no retry.
    const auto seen = sim_->Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/Info-ws-sh/services/dettaglioAutoveicoloComproprietariTrasferimentiRes/");
    EXPECT_EQ(seen[0].contentType, "text/xml; charset=utf-8");
    EXPECT_EQ(seen[0].soapAction, "\"\"");
    EXPECT_EQ(seen[0].plate, "AB123CD");
    EXPECT_THAT(seen[0].body, HasSubstr("<ns1:targa><ns1:numeroTarga>AB123CD</ns1:numeroTarga></ns1:targa>"));
    // Only the plate is given, so the body must not contain a chassis element at all.
    EXPECT_THAT(seen[0].body, Not(HasSubstr("telaio")));

    // request.xml holds exactly the bytes sent, readable by its owner only.
    const auto requestFile = dir_.path() / "request.xml";
    EXPECT_EQ(ReadFile(requestFile), seen[0].body);
    struct stat info {};
    ASSERT_EQ(stat(requestFile.c_str(), &info), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group and
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The dump is byte for byte what the simulator sent.
    EXPECT_EQ(ReadFile(dir_.path() / "soap_response.xml"),
              ReadFile(SimResponses() / (std::string(kVehicleServiceUrl) + ".xml")));
    // The answer holds owners' data: readable by its owner only, like request.xml.
    ASSERT_EQ(stat((dir_.path() / "soap_response.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// With FormaRisultato=ISO-8859-1, letters are written as single Latin-1 bytes, which matches the
// prolog.
TEST_F(SoapCallTest, FormaRisultatoIso88591WritesTheLettersAsThePrologSays) {
    WriteRegistryIni("[VREX]\nFormaRisultato=ISO-8859-1\n");
    const TRisultatoVrexWs r = SearchPlate("AB123CD");
    ASSERT_TRUE(r.Successo) << r.szErrore;
    EXPECT_THAT(r.Risultato, HasSubstr("<nome>NICOL\xD2</nome>"));
    EXPECT_THAT(r.Risultato, HasSubstr("<comuneResidenza>FORL\xCC</comuneResidenza>"));
    // Any other value fails the attempt with a message naming the key.
    WriteRegistryIni("[VREX]\nFormaRisultato=latin1\n");
    // The inner try checks the message and rethrows, so EXPECT_THROW still sees the exception and
    // its type.
    EXPECT_THROW(
        {
            try {
                SearchPlate("AB123CD");
            } catch (const std::runtime_error& e) {
                EXPECT_THAT(e.what(), HasSubstr("FormaRisultato"));
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(SoapCallTest, AnAnswerPastTheSizeLimitIsCutOffThere) {
    // 64K means 65536 bytes. An endless answer with no cap, or capped at 10M, passes that limit
    // and must fail with -2. One capped at 60K ends below the limit and succeeds.
    WriteRegistryIni("[VREX]\nDimensioneMassimaRisposta=64K\n");
    struct CaseRow {
        const char* regola;
        bool successo;
    };
    for (const CaseRow& c : {CaseRow{"* endless", false}, CaseRow{"* endless 10M", false}, CaseRow{"* endless 60K", true}}) {
        SCOPED_TRACE(c.regola);
        sim_->SetFaultRules({Rule(c.regola)});
        const TRisultatoVrexWs r = SearchPlate("AB123CD");
        EXPECT_EQ(r.Successo, c.successo) << r.szErrore;
        if (c.successo) continue;
        EXPECT_EQ(r.CodiceErrore, -2);
        EXPECT_THAT(r.szErrore, HasSubstr("65536 byte (64 KiB)"));
        EXPECT_THAT(r.szErrore, HasSubstr("DimensioneMassimaRisposta"));
        EXPECT_FALSE(g_SearchInProgress);
        // The dump holds what was read, up to the limit.
        const std::string dump = ReadFile(dir_.path() / "soap_response.xml");
        // The dump is cut at exactly the limit, and it still starts with the answer's own XML
        // declaration.
        EXPECT_EQ(dump.size(), 65536u);
        EXPECT_THAT(dump, StartsWith("<?xml"));
    }
    // The simulator's rule takes a size with its suffix, nothing else.
    for (const char* regola : {"* endless 0", "* endless 10T", "* endless molto"})
        EXPECT_THROW(Rule(regola), std::invalid_argument) << regola;
    // Zero, a negative number, a non-number and an unknown suffix are all refused with an
    // exception naming the key. They do not produce a failed result.
    for (const char* valore : {"0", "-1", "dieci", "12Q"}) {
        WriteRegistryIni(std::string("[VREX]\nDimensioneMassimaRisposta=") + valore + "\n");
        try {
            SearchPlate("AB123CD");
            ADD_FAILURE() << valore << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("DimensioneMassimaRisposta")) << valore;
        }
    }
}

// With the allow list set, a base that is not listed is refused with -3 before anything is sent.
// The message quotes the refused base.
TEST_F(SoapCallTest, OnlyAllowedRegistryAddressesAreCalled) {
    // The simulator's address is not in the list: an error, and nothing sent.
    WriteRegistryIni("[VREX]\nIndirizziRegistroAmmessi=https://ws.registro.example/Info-ws-sh/\n");
    const TRisultatoVrexWs rifiutata = SearchPlate("AB123CD");
    EXPECT_FALSE(rifiutata.Successo);
    EXPECT_EQ(rifiutata.CodiceErrore, -3);
    EXPECT_THAT(rifiutata.szErrore, HasSubstr("Indirizzo del registro non ammesso"));
    EXPECT_THAT(rifiutata.szErrore, HasSubstr(Base()));
    EXPECT_TRUE(sim_->Requests().empty());
    EXPECT_FALSE(g_SearchInProgress);

    // With the simulator's base in the list the same search is made.
    WriteRegistryIni("[VREX]\nIndirizziRegistroAmmessi=https://ws.registro.example/Info-ws-sh/, " + Base() + "\n");
    const TRisultatoVrexWs ammessa = SearchPlate("AB123CD");
    EXPECT_TRUE(ammessa.Successo) << ammessa.CodiceErrore << " " << ammessa.szErrore;
    EXPECT_EQ(sim_->Requests().size(), 1u);
}

TEST_F(SoapCallTest, AnExistingRequestDumpIsNarrowedToTheOwner) {
    WriteFile(dir_.path() / "request.xml", "vecchio");
    // The old dump is made readable by group and others first, so the test proves that writing
    // narrows an existing file.
    ASSERT_EQ(chmod((dir_.path() / "request.xml").c_str(), 0644), 0);
    ASSERT_TRUE(SearchPlate("AB123CD").Successo);
    struct stat info {};
    ASSERT_EQ(stat((dir_.path() / "request.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SoapCallTest, PasswordWithMarkupCharactersReachesTheRegistryIntact) {
    // The account's password is "pa&ss<1>": the simulator accepts the call
    // only when the head carries it escaped and the envelope is well-formed.
    const TRisultatoVrexWs r = SearchPlate("AB123CD");
    ASSERT_TRUE(r.Successo) << r.szErrore;
    // The simulator records the password after reading the envelope, so it must equal the raw
    // constant.
    EXPECT_EQ(sim_->Requests().at(0).password, kPassword);
    EXPECT_THAT(ReadFile(dir_.path() / "request.xml"),
                HasSubstr(">pa&amp;ss&lt;1&gt;</wsse:Password>"));
}

TEST_F(SoapCallTest, WrongPasswordIsTheRegistrysFault) {
    auto richiesta = MakeRequest();
    richiesta->PasswordUtente = "sbagliata";
    TRisultatoVrexWs r;
    richiesta->RicercaAutoveicolo("A", "AB123CD", r, "");
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 0);  // "wsse:FailedAuthentication" is not a number
    EXPECT_EQ(r.szErrore, "The security token could not be authenticated or authorized");
}

TEST_F(SoapCallTest, EnvelopeIsUtf8SoAccentedTextArrivesIntact) {
    // The literal is split so that the escape ends at \x80; otherwise the following 'B' would join
    // the hex escape.
    const TRisultatoVrexWs r = SearchPlate("\xC3\x80" "B123CD");  // "ÀB123CD"
    ASSERT_TRUE(r.Successo) << r.szErrore;
    EXPECT_EQ(sim_->Requests().at(0).plate, "\xC3\x80" "B123CD");
    EXPECT_THAT(ReadFile(dir_.path() / "request.xml"), HasSubstr("<ns1:numeroTarga>\xC3\x80" "B123CD<"));
}

// Only the first entry of the error list counts. A code that is not a number gives 0, and a
// negative code is kept. A rule with no code or text gets the simulator's default entry. The
// result document is returned even though the search failed.
TEST_F(SoapCallTest, ErrorListGivesTheFirstEntrysCodeAndDescription) {
    struct CaseRow {
        std::string regola;
        int32_t codice;
        std::string descrizione;
    };
    const CaseRow casi[] = {
        {"plate=XX000XX errorlist 123 Targa non presente in archivio", 123, "Targa non presente in archivio"},
        {"plate=XX000XX errorlist E12 Codice non numerico", 0, "Codice non numerico"},
        {"plate=XX000XX errorlist -7 Targa gi\xC3\xA0 radiata", -7, "Targa gi\xC3\xA0 radiata"},
        {"plate=XX000XX errorlist", 12, "Veicolo non presente in archivio: verificare la targa gi\xC3\xA0 indicata"},
    };
    for (const CaseRow& caso : casi) {
        SCOPED_TRACE(caso.regola);
        sim_->SetFaultRules({Rule(caso.regola)});
        const TRisultatoVrexWs r = SearchPlate("XX000XX");
        EXPECT_FALSE(r.Successo);
        EXPECT_EQ(r.CodiceErrore, caso.codice);
        EXPECT_EQ(r.szErrore, caso.descrizione);
        // The returned document is kept, although the search failed.
        EXPECT_THAT(r.Risultato, StartsWith(std::string(kResultPrologue)));
        EXPECT_THAT(r.Risultato, HasSubstr("<errore>"));
    }
}

// A fault rule for one account fires for that account's calls only.
TEST_F(SoapCallTest, FaultsCanBeSelectedByAccount) {
    // The rule names another account, so this call must succeed; the next rule names the test's
    // own account.
    sim_->SetFaultRules({Rule("account=qualcun.altro errorlist 5 Altra utenza")});
    EXPECT_TRUE(SearchPlate("AB123CD").Successo);
    sim_->SetFaultRules({Rule(std::string("account=") + kUser + " errorlist 5 Questa utenza")});
    const TRisultatoVrexWs r = SearchPlate("AB123CD");
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 5);
    EXPECT_EQ(r.szErrore, "Questa utenza");
}

TEST_F(SoapCallTest, ErrorListWithEmptyCodeGivesZero) {
    // An entry whose codiceErrore is empty; a second entry is not read.
    auto options = SimOptions();
    // Answers are served from this folder, so it holds only this one service file. StartSim
    // restarts the simulator on it.
    TempDir risposte;
    WriteFile(risposte / (std::string(kVehicleServiceUrl) + ".xml"),
              "<?xml version=\"1.0\"?><S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
              "<ns2:dettaglioAutoveicoloComproprietariTrasferimentiResResponse xmlns:ns2=\"http://www.dtt.it/xsd/INFOWS\">"
              "<ns2:errore><ns2:codiceErrore></ns2:codiceErrore><ns2:descrizioneErrore>Servizio sospeso"
              "</ns2:descrizioneErrore></ns2:errore><ns2:errore><ns2:codiceErrore>9</ns2:codiceErrore>"
              "</ns2:errore></ns2:dettaglioAutoveicoloComproprietariTrasferimentiResResponse></S:Body></S:Envelope>");
    options.responsesDir = risposte.path();
    StartSim(options);
    const TRisultatoVrexWs r = SearchPlate("AB123CD");
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 0);
    EXPECT_EQ(r.szErrore, "Servizio sospeso");
}

// A numeric faultcode becomes the error code, and any other faultcode gives 0. The faultstring
// becomes the text, and it may be empty. A bare fault uses the simulator's default text.
TEST_F(SoapCallTest, SoapFaultGivesItsCodeAndFaultstring) {
    struct CaseRow {
        std::string regola;
        int32_t codice;
        std::string testo;
    };
    const CaseRow casi[] = {
        {"* fault 123 Utenza scaduta", 123, "Utenza scaduta"},
        {"* fault SOAP-ENV:Server Errore interno del servizio", 0, "Errore interno del servizio"},
        {"* fault 77", 77, ""},
        {"* fault", 0, "Servizio dettaglioAutoveicoloComproprietariTrasferimentiRes momentaneamente non disponibile: "
                       "riprovare pi\xC3\xB9 tardi"},
    };
    for (const CaseRow& caso : casi) {
        SCOPED_TRACE(caso.regola);
        sim_->SetFaultRules({Rule(caso.regola)});
        const TRisultatoVrexWs r = SearchPlate("AB123CD");
        EXPECT_FALSE(r.Successo);
        EXPECT_EQ(r.CodiceErrore, caso.codice);
        EXPECT_EQ(r.szErrore, caso.testo);
        EXPECT_FALSE(g_SearchInProgress);
    }
}

TEST_F(SoapCallTest, FailuresAreLoggedWithTheOperationsLabel) {
    ASSERT_TRUE(StartDailyLog(true, false));
    sim_->SetFaultRules({Rule("* fault 123 Utenza scaduta")});
    SearchPlate("AB123CD", true);
    const std::string log = ReadFile(DailyLogPath());
    // The log records the flag's value on both sides of the call. It records the fault as the SOAP
    // Fault XML, labelled with the operation.
    EXPECT_THAT(log, HasSubstr("g_SearchInProgress vale -1"));
    EXPECT_THAT(log, HasSubstr("g_SearchInProgress vale 0"));
    EXPECT_THAT(log, HasSubstr("TARGA : Eccezione occorsa durante la ricerca : <SOAP-ENV:Fault><faultcode>123"
                               "</faultcode><faultstring xml:lang=\"it\">Utenza scaduta</faultstring></SOAP-ENV:Fault>"));

    // With the switch off nothing is logged, but the dump files are still written.
    std::filesystem::remove(dir_.path() / "request.xml");
    // request.xml was removed just before, so finding it again shows the call wrote it even with
    // logging off.
    const auto before = ReadFile(DailyLogPath());
    SearchPlate("AB123CD", false);
    EXPECT_EQ(ReadFile(DailyLogPath()), before);
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "request.xml"));
}

TEST_F(SoapCallTest, TransportFailuresGiveMinusTwoAndOtherFailuresMinusThree) {
    struct CaseRow {
        std::string regola;
        int32_t codice;
    };
    // HTTP 500 and a connection reset are transport failures. An answer that is not XML is a
    // generic failure.
    const CaseRow casi[] = {
        {"* http500", kTransportFailureCode},
        {"* reset", kTransportFailureCode},
        {"* malformed", kGenericFailureCode},
    };
    for (const CaseRow& caso : casi) {
        SCOPED_TRACE(caso.regola);
        sim_->SetFaultRules({Rule(caso.regola)});
        const TRisultatoVrexWs r = SearchPlate("AB123CD");
        EXPECT_FALSE(r.Successo);
        EXPECT_EQ(r.CodiceErrore, caso.codice);
        EXPECT_FALSE(r.szErrore.empty());
        EXPECT_FALSE(g_SearchInProgress);
    }
}

TEST_F(SoapCallTest, ConnectionRefusedIsATransportFailure) {
    // The base is taken while the simulator still runs, so it names the port that the stop has
    // just closed.
    const std::string base = Base();
    sim_->Stop();
    auto richiesta = MakeRequest();
    richiesta->UrlWebService = base;
    TRisultatoVrexWs r;
    richiesta->RicercaAutoveicolo("A", "AB123CD", r, "");
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, kTransportFailureCode);
    EXPECT_THAT(r.szErrore, HasSubstr("Errore HTTP"));
}

TEST_F(SoapCallTest, BaseAddressWithoutTrailingSlashRunsIntoTheSegment) {
    auto richiesta = MakeRequest();
    std::string base = Base();
    base.pop_back();
    richiesta->UrlWebService = base;
    TRisultatoVrexWs r;
    richiesta->RicercaAutoveicolo("A", "AB123CD", r, "");
    // Without the slash, the service name is glued onto the last path segment, and the simulator
    // answers 404.
    EXPECT_EQ(sim_->Requests().at(0).target,
              "/Info-ws-sh/servicesdettaglioAutoveicoloComproprietariTrasferimentiRes/");
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, kTransportFailureCode);  // the simulator knows no such service: HTTP 404
}

// Which failures say the registry cannot be reached (the search step then
// waits and tries again) and which are answers (they count as attempts).
TEST_F(SoapCallTest, AnUnreachableRegistryIsToldFromOneThatAnswers) {
    struct Row {
        const char* name;
        const char* rule;  // registry-sim rule, "" none
        const char* ini;   // VrexWsService.ini
        enum { Sim, ClosedPort, NoSuchName, Https } address;
        bool unreachable;
    };
    // Refusal, a name that does not resolve, a time-out, a reset and the 502, 503 and 504 statuses
    // count as unreachable. Every other row is an answer, and an HTTPS server whose certificate is
    // not trusted is also an answer.
    const Row rows[] = {
        {"refused", "", "[VREX]\n", Row::ClosedPort, true},
        {"name that does not resolve", "", "[VREX]\nTimeoutConnessione=5\n", Row::NoSuchName, true},
        {"call time-out", "* delay 3000", "[VREX]\nTimeoutChiamata=1\n", Row::Sim, true},
        {"reset mid-answer", "* reset", "[VREX]\n", Row::Sim, true},
        {"502", "* http 502", "[VREX]\n", Row::Sim, true},
        {"503", "* http 503", "[VREX]\n", Row::Sim, true},
        {"504", "* http 504", "[VREX]\n", Row::Sim, true},
        {"500", "* http500", "[VREX]\n", Row::Sim, false},
        {"404", "* http 404", "[VREX]\n", Row::Sim, false},
        {"429", "* http 429", "[VREX]\n", Row::Sim, false},
        {"SOAP fault", "* fault", "[VREX]\n", Row::Sim, false},
        {"error list", "* errorlist 123 Targa non presente", "[VREX]\n", Row::Sim, false},
        {"not XML", "* malformed", "[VREX]\n", Row::Sim, false},
        {"over the size limit", "* endless 1M", "[VREX]\nDimensioneMassimaRisposta=64K\n", Row::Sim, false},
        {"untrusted certificate", "", "[VREX]\n", Row::Https, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteRegistryIni(row.ini);
        std::vector<sim::FaultRule> rules;
        if (*row.rule) rules.push_back(Rule(row.rule));
        sim_->SetFaultRules(rules);
        auto richiesta = MakeRequest();
        switch (row.address) {
            case Row::Sim: break;
            case Row::ClosedPort: {
                // A port that was just free: nobody listens there.
                const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
                // Binding to port 0 on loopback gets a free port. The socket is closed before the
                // call, so nothing listens there.
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                socklen_t n = sizeof(a);
                ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), n), 0);
                ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &n), 0);
                ::close(probe);
                richiesta->UrlWebService = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/Info-ws-sh/services/";
                break;
            }
            // The .invalid top-level domain is reserved and never resolves.
            case Row::NoSuchName: richiesta->UrlWebService = "http://registro.invalid/Info-ws-sh/services/"; break;
            case Row::Https: {
                // The simulator restarts with HTTPS, which changes its HTTP port too, so the
                // request is made again. With no CAFile, the self-signed certificate is refused.
                sim::RegistrySimOptions options = SimOptions();
                options.httpsPort = 0;
                StartSim(options);
                richiesta = MakeRequest();
                richiesta->UrlWebService = "https://127.0.0.1:" + std::to_string(sim_->HttpsPort()) + "/Info-ws-sh/services/";
                break;
            }
        }
        TRisultatoVrexWs r;
        // A record left unreachable by an earlier attempt is set again by each call.
        r.RegistroIrraggiungibile = !row.unreachable;
        richiesta->RicercaAutoveicolo("A", "AB123CD", r, "");
        EXPECT_FALSE(r.Successo);
        EXPECT_EQ(r.RegistroIrraggiungibile, row.unreachable) << r.CodiceErrore << " " << r.szErrore;
    }
}

TEST_F(SoapCallTest, CallTimeOutIsATransportFailure) {
    WriteRegistryIni("[VREX]\nTimeoutChiamata=1\n");
    sim_->SetFaultRules({Rule("* delay 3000")});
    // The 1 s call time-out must end the call well before the 3 s delay. The elapsed check proves
    // the time-out acted, and "imed out" matches either capitalisation.
    const auto start = std::chrono::steady_clock::now();
    const TRisultatoVrexWs r = SearchPlate("AB123CD");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, kTransportFailureCode);
    EXPECT_THAT(r.szErrore, HasSubstr("imed out"));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2800));
}

// The service's stop, as the search step hands it to each request object.
TEST_F(SoapCallTest, TheStopAbandonsAReadOnlyCallAndLetsAPasswordChangeFinish) {
    WriteRegistryIni("[VREX]\nTimeoutChiamata=60\n");
    // This delay is far below the 60 s call time-out, so only the stop can end the call early.
    sim_->SetFaultRules({Rule("* delay 5000")});  // takes every call and answers 5 s later
    std::atomic<bool> stop{false};
    std::chrono::steady_clock::time_point stoppedAt;
    // Sets the stop once `n` requests have reached the registry.
    const auto stopWhenArrived = [&](std::size_t n) {
        // The thread captures by reference, so it is joined before the locals it uses go out of
        // scope. It polls every 5 ms and records stoppedAt before setting the flag.
        return std::thread([&, n] {
            while (sim_->Requests().size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stoppedAt = std::chrono::steady_clock::now();
            stop = true;
        });
    };

    // A read-only call hanging at the registry ends about a second after the stop.
    {
        auto richiesta = MakeRequest();
        richiesta->WatchStop(stop);
        std::thread stopper = stopWhenArrived(1);
        TRisultatoVrexWs r;
        try {
            richiesta->RicercaAutoveicolo("A", "AB123CD", r, "");
            ADD_FAILURE() << "the call ended without being abandoned: " << r.CodiceErrore << " " << r.szErrore;
        } catch (const SearchInterrupted& e) {
            EXPECT_THAT(e.what(), HasSubstr("arresto del servizio"));
        }
        stopper.join();
        const auto taken = std::chrono::steady_clock::now() - stoppedAt;
        std::printf("read-only call abandoned %lld ms after the stop\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(taken).count()));
        // 3 s is well under the 5 s the answer would take, so the call was abandoned and did not
        // wait for the answer.
        EXPECT_LT(taken, std::chrono::seconds(3));
        EXPECT_FALSE(g_SearchInProgress);
    }
    // With the stop already set, a read-only call is not even sent.
    {
        // stop is never reset, so this call sees it set and throws before sending; the request
        // count stays at 1.
        auto richiesta = MakeRequest();
        richiesta->WatchStop(stop);
        TRisultatoVrexWs r;
        EXPECT_THROW(richiesta->RicercaPersonaGiuridica("ACME SPA", "", r, "", "", "", ""), SearchInterrupted);
        EXPECT_EQ(sim_->Requests().size(), 1u);
    }
    // A password change goes on to the registry's answer: it may have been applied.
    {
        // The delay is shorter here, and the password change waits for the registry's answer
        // despite the stop, which makes a second request.
        sim_->SetFaultRules({Rule("* delay 1500")});
        auto richiesta = MakeRequest();
        richiesta->WatchStop(stop);
        TRisultatoVrexWs r;
        richiesta->CambiaPassword("Nuova12345", "Nuova12345", r);
        EXPECT_TRUE(r.Successo) << r.CodiceErrore << " " << r.szErrore;
        ASSERT_EQ(sim_->Requests().size(), 2u);
        // The simulator records the new password in the request's plate field.
        EXPECT_EQ(sim_->Requests().back().plate, "Nuova12345");
    }
}

TEST_F(SoapCallTest, SearchInProgressIsSetForTheWholeCall) {
    // The registry holds its answer back: once it has the request the call
    // is in its middle, and the flag must be up then.
    sim_->SetFaultRules({Rule("* delay 600")});
    bool seen = false;
    std::thread observer([&] {
        if (WaitUntil([&] { return !sim_->Requests().empty(); })) seen = g_SearchInProgress;
    });
    const TRisultatoVrexWs r = SearchPlate("AB123CD");
    observer.join();
    EXPECT_TRUE(r.Successo);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(g_SearchInProgress);
}

TEST_F(SoapCallTest, RequestErrorsLeaveOrAreReportedAndAlwaysClearTheFlag) {
    // The request builder throws. By default ExecuteCall lets the exception out. With
    // richiestaNellaGestioneErrori set, it is reported instead as a generic failure carrying the
    // message. In both cases the flag is cleared and nothing is sent.
    auto richiesta = MakeRequest();
    TVrexWsRequest::CallState chiamata;
    chiamata.operazione = &OperationNamed("VerificaAssicurazione");
    chiamata.richiesta = [](const contracts::ServiceContract&) -> contracts::Message {
        throw std::invalid_argument("data non valida");
    };
    TRisultatoVrexWs r;
    EXPECT_THROW(richiesta->ExecuteCall(chiamata, r), std::invalid_argument);
    EXPECT_FALSE(g_SearchInProgress);

    // A second request object is used because each object serves a single call.
    auto altra = MakeRequest();
    chiamata.richiestaNellaGestioneErrori = true;
    TRisultatoVrexWs r2;
    altra->ExecuteCall(chiamata, r2);
    EXPECT_FALSE(r2.Successo);
    EXPECT_EQ(r2.CodiceErrore, kGenericFailureCode);
    EXPECT_EQ(r2.szErrore, "data non valida");
    EXPECT_FALSE(g_SearchInProgress);
    EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(SoapCallTest, TheTransportServesOneCallOnly) {
    auto richiesta = MakeRequest();
    TRisultatoVrexWs r;
    richiesta->RicercaAutoveicolo("A", "AB123CD", r, "");
    ASSERT_TRUE(r.Successo);
    TRisultatoVrexWs r2;
    // A second call on the same object fails as a generic failure without reaching the simulator,
    // so it still has only one request.
    richiesta->RicercaAutoveicolo("A", "AB123CD", r2, "");
    EXPECT_FALSE(r2.Successo);
    EXPECT_EQ(r2.CodiceErrore, kGenericFailureCode);
    EXPECT_EQ(sim_->Requests().size(), 1u);
}

TEST_F(SoapCallTest, FaultsFileIsReadAgainForEveryRequest) {
    auto options = SimOptions();
    options.faultsFile = dir_.path() / "guasti.txt";
    StartSim(options);
    // The file is read again for each request. A line starting with # is skipped, and an empty
    // file means no faults.
    WriteFile(options.faultsFile, "# guasti\nplate=AB123CD errorlist 5 Archivio non disponibile\n");
    EXPECT_EQ(SearchPlate("AB123CD").CodiceErrore, 5);
    WriteFile(options.faultsFile, "");
    EXPECT_TRUE(SearchPlate("AB123CD").Successo);
}

TEST_F(SoapCallTest, HttpsVerifiesTheServerAgainstTheNamedCaFile) {
    auto options = SimOptions();
    options.httpsPort = 0;
    StartSim(options);
    const std::string base =
        "https://127.0.0.1:" + std::to_string(sim_->HttpsPort()) + "/Info-ws-sh/services/";

    auto richiesta = MakeRequest();
    richiesta->UrlWebService = base;
    TRisultatoVrexWs r;
    richiesta->RicercaAutoveicolo("A", "AB123CD", r, "");
    // Without CAFile, the simulator's self-signed certificate is refused and the call is a
    // transport failure.
    EXPECT_EQ(r.CodiceErrore, kTransportFailureCode) << "a self-signed certificate is not in the system store";
    EXPECT_FALSE(r.Successo);

    // CAFile names the simulator's certificate, so the same server is now trusted and the call
    // goes over HTTPS.
    WriteRegistryIni("[VREX]\nCAFile=" + sim_->CertificateFile().string() + "\n");
    auto fidata = MakeRequest();
    fidata->UrlWebService = base;
    TRisultatoVrexWs r2;
    fidata->RicercaAutoveicolo("A", "AB123CD", r2, "");
    EXPECT_TRUE(r2.Successo) << r2.szErrore;
    EXPECT_TRUE(sim_->Requests().back().https);
}

}  // namespace
}  // namespace corvano::test
