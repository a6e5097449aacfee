// The processing loop and the search step, with a recording registry stand-in
// and the bridge simulator.

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/lib_vpn_corvano.h"
#include "common/vpn_wait.h"
#include "gateway/core/attempts.h"
#include "tests/core/fake_registry.h"
#include "tests/core/gateway_fixture.h"
#include "tests/support/count_of.h"
#include "tests/support/esito_of.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

// Fixture for the processing tests. Each test gets its own VrexWsService.ini whose TempoControllo
// is `tempo`, and the recording registry's factory. The bridge simulator is copied into the test
// directory and configured through sim.conf to accept vpnuser with password vpnpw. Environment
// variables point the gateway at these files.
class ProcessingTest : public GatewayFixture {
protected:
    // Every file, variable and timing is set up before GatewayFixture::SetUp runs last, so
    // anything it starts already finds them in place.
    void SetUp() override {
        unload_vpnCiscoCorvano();
        // g_maxAttempts is global, and tests lower or raise it (to 3, 5, 20 or 2). It is reset
        // here and in TearDown so no test inherits another's limit.
        g_maxAttempts = 10;
        factory_ = registry.Factory();
        // `tempo` is "20" unless a derived fixture such as TempoControlloTest assigns it before
        // calling this SetUp.
        WriteFile(dir / "VrexWsService.ini", "[VREX]\nTempoControllo=" + tempo + "\n");
        // Points at a file this fixture never writes.
        setenv("CORVANO_SETTINGS", (dir / "no-settings.ini").c_str(), 1);
        setenv("VPNBRIDGE_SIM_CONFIG", (dir / "sim.conf").c_str(), 1);
        setenv("VPNBRIDGE_SIM_TRACE", (dir / "trace.log").c_str(), 1);
        // Short VPN wait timings keep the VPN tests quick. TearDown passes {} to put them back.
        SetVpnWaitTimings({200ms, 4ms});
        std::filesystem::copy_file(VPNBRIDGE_SIM_PATH, dir / kVpnBridgeFile49);
        // The accepted pair matches Search's defaults: user vpnuser, password vpnpw. The VPN tests
        // overwrite this file with refuse= or connect_status= lines while the loop is held.
        WriteFile(dir / "sim.conf", "accept=vpnuser:vpnpw\n");
        GatewayFixture::SetUp();
    }
    // Undoes SetUp in reverse order. The base fixture is torn down first, so nothing still running
    // sees the globals and variables being reset.
    void TearDown() override {
        GatewayFixture::TearDown();
        unload_vpnCiscoCorvano();
        SetVpnWaitTimings({});
        g_maxAttempts = 10;
        unsetenv("CORVANO_SETTINGS");
        unsetenv("VPNBRIDGE_SIM_CONFIG");
        unsetenv("VPNBRIDGE_SIM_TRACE");
    }

    // A search; `vpn` gives it VPN credentials, else it runs without VPN.
    static std::string Search(const std::string& inner, bool vpn = false, const std::string& vpnUser = "vpnuser") {
        // Dated today, with fixed login mario/pw. With `vpn`, Cisco credentials are added: the
        // given user, password vpnpw and connection vpn.host. `inner` follows the credentials
        // inside <Ricerca>.
        return "<Ricerca><DataRichiesta>" + DaysAgo(0) +
               "</DataRichiesta><Credenziali><Utente>mario</Utente><PasswordUtente>pw</PasswordUtente>" +
               (vpn ? "<UtenteCisco>" + vpnUser + "</UtenteCisco><PasswordCisco>vpnpw</PasswordCisco>"
                      "<NomeConnessione>vpn.host</NomeConnessione>"
                    : std::string()) +
               "</Credenziali>" + inner + "</Ricerca>";
    }
    // Plate("A", "X1") gives `<TipoRicerca tipo="T"/><Targa tipo="A" numero="X1"/>`. `more` lands
    // just before "/>", so it must start with a space and hold extra attributes, e.g. `
    // stato="D"`.
    static std::string Plate(const std::string& tipo, const std::string& numero, const std::string& more = "") {
        return "<TipoRicerca tipo=\"T\"/><Targa tipo=\"" + tipo + "\" numero=\"" + numero + "\"" + more + "/>";
    }

    // `fast` and `slow` are the searches for the two lists; Send("", x) queues x in the slow list
    // only. The reply text is the search id that WaitAndGet and CHECK take.
    std::string Send(const std::string& fast, const std::string& slow = "") {
        GatewayClient client(Port());
        return client.Call(kCmdSend, Ricerche(fast, slow))->text;
    }
    // Waits until CHECK of `id` says done, then collects one result.
    std::string WaitAndGet(const std::string& id, std::chrono::milliseconds limit = 60s) {
        GatewayClient client(Port());
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            const auto reply = client.Call(kCmdCheck, id);
            if (reply && reply->status == kStatusDone) return client.Call(kCmdGet, id)->text;
            if (reply && reply->status == kStatusNotPresent) return "<not present>";
            std::this_thread::sleep_for(20ms);
        }
        return "<timed out>";
    }
    // The predicate is checked once more after the loop, so a condition that became true during
    // the last sleep still counts as success.
    static bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!pred() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        return pred();
    }
    // Counts occurrences of `text` anywhere in the log. Texts that are a prefix of longer lines
    // are counted in those lines too.
    int LogCount(const std::string& text) { return CountOf(LogText(), text); }

    std::string tempo = "20";
    // Records each registry operation as a string such as "RicercaAutoveicolo(A|FAST1|)".
    // SetResponder decides each call's result; its int argument is the call number, which starts
    // at 1.
    FakeRegistry registry;
};

// The loop is stopped so that both searches wait in the queues together. The slow one is sent
// first, yet the registry must see the fast one first.
TEST_F(ProcessingTest, FastSearchesRunBeforeSlowOnes) {
    worker_->Terminate();  // hold the loop while both are queued
    worker_->WaitFor();
    const std::string slow = Send("", Search(Plate("A", "SLOW1")));
    const std::string fast = Send(Search(Plate("A", "FAST1")));
    Restart();
    // The results are collected slow first. Only the order of the registry calls below shows the
    // processing order.
    EXPECT_NE(WaitAndGet(slow).find("SLOW1"), std::string::npos);
    EXPECT_NE(WaitAndGet(fast).find("FAST1"), std::string::npos);
    const auto calls = registry.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "RicercaAutoveicolo(A|FAST1|)");
    EXPECT_EQ(calls[1], "RicercaAutoveicolo(A|SLOW1|)");
}

// Each case is one search and the single registry call it must make. For example, "TRUE" in
// AnteprimaPatente gives true but "true" gives false, and isTargaProva on kind A is ignored.
TEST_F(ProcessingTest, KindAndFieldSelection) {
    struct Case {
        std::string search;
        std::string expectedCall;  // "" = no registry call
    };
    // replace(19, 1, ...) overwrites character 19 of Plate's output, the T inside tipo="T". So
    // Plate("A", "X8").replace(19, 1, "A") makes TipoRicerca tipo="A", one of the insurance
    // checks.
    const Case cases[] = {
        {Plate("C", "X1", " stato=\"I\""), "RicercaCiclomotore(X1)"},
        {Plate("C", "X2"), "RicercaCiclomotore(X2)"},
        {Plate("C", "X3", " stato=\"D\"") + "<DataRiferimento>05/03/2021</DataRiferimento>"
             "<TipoInfrazioneEstero>SOSTA</TipoInfrazioneEstero><GoogleTranslateApiKey>k</GoogleTranslateApiKey>",
         "RicercaVeicoloEstero(D|X3|k|05/03/2021|SOSTA)"},
        {Plate("R", "X4", " stato=\"D\" isTargaProva=\"TRUE\""), "RicercaTargaProva(X4|R)"},
        {Plate("A", "X5", " isTargaProva=\"true\""), "RicercaAutoveicolo(A|X5|)"},
        {Plate("M", "X6"), "RicercaMotoveicolo(X6|)"},
        {Plate("R", "X7"), "RicercaRimorchio(X7|)"},
        {Plate("T", "LIC1") + "<AnteprimaPatente>TRUE</AnteprimaPatente>", "RicercaPatente(LIC1|true)"},
        {Plate("T", "LIC2") + "<AnteprimaPatente>true</AnteprimaPatente>", "RicercaPatente(LIC2|false)"},
        {"<TipoRicerca tipo=\"L\"/><Telaio tipo=\"M\" numero=\"VIN1\"/>", "RicercaMotoveicolo(|VIN1)"},
        {"<TipoRicerca tipo=\"L\"/><Telaio tipo=\"A\" numero=\"VIN2\"/>", "RicercaAutoveicolo(A||VIN2)"},
        {"<TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"Rossi\" Nome=\"Anna\" DataNascita=\"31/12/1970\" "
         "SiglaProvinciaNascita=\"MI\" ComuneNascita=\"MILANO\"/>",
         "RicercaPersonaFisica(Rossi|Anna|31/12/1970||MI|MILANO)"},
        {"<TipoRicerca tipo=\"G\"/><AnagraficaGiuridica Denominazione=\"ACME\" OrigineSede=\"I\" "
         "ProgressivoSinonimia=\"2\" CodiceSinonimia=\"S1\"/>",
         "RicercaPersonaGiuridica(ACME|I|2|S1||)"},
        {Plate("A", "X8").replace(19, 1, "A") + "<DataRiferimento>05/03/2021</DataRiferimento>",
         "VerificaAssicurazione(A|X8|05/03/2021)"},
        {Plate("M", "X9").replace(19, 1, "R"), "VerificaAssicurazioneRevisione(M|X9|)"},
        {Plate("A", "X10").replace(19, 1, "D"), "VerificaAssicurazioneDatiAnagrafici(A|X10|)"},
    };
    for (const Case& c : cases) {
        // Taking the count before each search lets every case assert that exactly one new call was
        // made.
        const auto before = registry.Calls().size();
        const std::string reply = WaitAndGet(Send(Search(c.search)));
        const auto calls = registry.Calls();
        ASSERT_EQ(calls.size(), before + 1) << c.search;
        EXPECT_EQ(calls.back(), c.expectedCall) << c.search;
        // The default registry answer is success with "<ok/>", which the reply carries escaped.
        EXPECT_EQ(EsitoOf(reply), "1|&lt;ok/&gt;") << reply;
    }
}

TEST_F(ProcessingTest, SearchesThatCannotRunCompleteWithAnEmptyFailure) {
    // Each search lacks what its kind needs: a person without Nome, an empty plate number, a
    // chassis without numero, or the unknown kind X. None reaches the registry, and each ends with
    // error 0 and an empty message.
    for (const std::string& search :
         {std::string("<TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"Rossi\"/>"), Plate("A", ""),
          std::string("<TipoRicerca tipo=\"L\"/><Telaio tipo=\"A\"/>"), std::string("<TipoRicerca tipo=\"X\"/>")}) {
        const std::string reply = WaitAndGet(Send(Search(search)));
        EXPECT_EQ(EsitoOf(reply), "2|&lt;![CDATA[0 - ]]&gt;") << search << reply;
        EXPECT_NE(reply.find("stato=\"1\""), std::string::npos) << reply;
    }
    EXPECT_TRUE(registry.Calls().empty());
    // A successful call with an empty result is a failure too.
    registry.SetResponder([](const std::string&, int, TRisultatoVrexWs& r) { r.Successo = true; });
    // The responder sets Successo but leaves Risultato empty, and the reply is still esito 2 with
    // error 0.
    EXPECT_EQ(EsitoOf(WaitAndGet(Send(Search(Plate("A", "E1"))))), "2|&lt;![CDATA[0 - ]]&gt;");
}

TEST_F(ProcessingTest, AttemptsUntilSuccessOrTheLimitKeepingTheLastFailure) {
    g_maxAttempts = 3;
    // Every attempt fails, with the call number in its message. Esito "-2 - guasto 3" therefore
    // shows that the last of the three failures is the one kept.
    registry.SetResponder([](const std::string&, int call, TRisultatoVrexWs& r) {
        r.SetError(-2, "guasto " + std::to_string(call));
    });
    const std::string reply = WaitAndGet(Send(Search(Plate("A", "FAIL1"))));
    EXPECT_EQ(EsitoOf(reply), "2|&lt;![CDATA[-2 - guasto 3]]&gt;");
    EXPECT_EQ(registry.Calls().size(), 3u);
    EXPECT_EQ(registry.Objects(), 3);  // a fresh request object per attempt
    // The "\r\n" suffix matches the bare "Tentativo n" line only, not the longer "Tentativo n
    // risultato" lines that begin the same way.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(LogCount("Tentativo " + std::to_string(n) + "\r\n"), 1) << n;
    EXPECT_EQ(LogCount("Tentativo 4"), 0);

    registry.SetResponder([](const std::string&, int, TRisultatoVrexWs& r) {
        r.Successo = true;
        r.Risultato = "<ok/>";
    });
    // A success on the first attempt adds exactly one call, so the attempts stop at the first
    // success.
    WaitAndGet(Send(Search(Plate("A", "OK1"))));
    EXPECT_EQ(registry.Calls().size(), 4u);
    EXPECT_EQ(LogCount("Tentativo 1 risultato : VISURA OK"), 1);
}

TEST_F(ProcessingTest, AStopDuringTheAttemptsLeavesTheSearchPendingForTheNextStart) {
    g_maxAttempts = 5;
    // The stop arrives while the second attempt runs: no third one is made.
    registry.SetResponder([this](const std::string&, int call, TRisultatoVrexWs& r) {
        r.SetError(-2, "guasto " + std::to_string(call));
        if (call == 2) worker_->Terminate();
    });
    const std::string id = Send(Search(Plate("A", "STOP1")));
    // Waits until the worker has stopped. Only then are the call count and log lines final.
    worker_->WaitFor();
    EXPECT_EQ(registry.Calls().size(), 2u);
    EXPECT_EQ(LogCount("Arresto del servizio: la ricerca " + id + " resta in attesa e sar\xE0 eseguita al prossimo avvio"
                       " (tentativo 3 non iniziato per l'arresto del servizio)"),
              1);
    // No result was handled for the interrupted search, since the line that handling writes is
    // absent.
    EXPECT_EQ(LogCount("Risultato con szErrore"), 0);
    {
        GatewayClient client(Port());
        // The interrupted search is still queued, so CHECK answers pending rather than done.
        EXPECT_EQ(client.Call(kCmdCheck, id)->status, kStatusPending);
    }

    // The next start runs it from its first attempt, once.
    registry.SetResponder([](const std::string&, int, TRisultatoVrexWs& r) {
        r.Successo = true;
        r.Risultato = "<ok/>";
    });
    Restart();
    EXPECT_EQ(EsitoOf(WaitAndGet(id)), "1|&lt;ok/&gt;");
    // After the restart, one successful call brings the total from 2 to 3.
    EXPECT_EQ(registry.Calls().size(), 3u);
    // GET already took the result, so the id is gone. One second is enough because the answer is
    // immediate.
    EXPECT_EQ(WaitAndGet(id, 1s), "<not present>");
}

// Numbers traced: the person search uses 20 calls (total 20). The plate search logs its start with
// 20 and then with 10 attempts and makes 10 calls (total 30). The later person search is also held
// to 10 (total 40).
TEST_F(ProcessingTest, PlateSearchesCapTheAttemptsForEveryLaterSearch) {
    g_maxAttempts = 20;
    registry.SetResponder([](const std::string&, int, TRisultatoVrexWs& r) { r.SetError(5, "no"); });
    const std::string person = "<TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"R\" Nome=\"A\"/>";
    WaitAndGet(Send(Search(person)));
    EXPECT_EQ(registry.Calls().size(), 20u);
    WaitAndGet(Send(Search(Plate("A", "P1"))));
    EXPECT_EQ(registry.Calls().size(), 30u);
    EXPECT_EQ(LogCount("Inizio ricerca di P1 numero tentativi 20"), 1);
    EXPECT_EQ(LogCount("Inizio ricerca di P1 numero tentativi 10"), 1);
    WaitAndGet(Send(Search(person)));
    EXPECT_EQ(registry.Calls().size(), 40u);
}

TEST_F(ProcessingTest, RegistryPasswordChangeUpdatesPendingSearchesAndForgetsTheNewPassword) {
    // The loop is held so that the password change (fast) and the plate search (slow) are both
    // queued before either runs.
    worker_->Terminate();
    worker_->WaitFor();
    const std::string change = Send(Search("<TipoRicerca tipo=\"P\"/><CambioPassword><nuovaPassword>nuova</nuovaPassword>"
                                           "<confermaPassword>nuova</confermaPassword></CambioPassword>"));
    const std::string pending = Send("", Search(Plate("A", "LATER")));
    Restart();
    const std::string reply = WaitAndGet(change);
    EXPECT_EQ(EsitoOf(reply), "1|&lt;ok/&gt;");
    // The change's reply comes back with both password elements emptied.
    EXPECT_NE(reply.find("<nuovaPassword/>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<confermaPassword/>"), std::string::npos) << reply;
    EXPECT_EQ(registry.Calls().front(), "CambiaPassword(nuova|nuova)");
    const std::string later = WaitAndGet(pending);
    // The queued search's credentials now carry the new password, together with an md5 attribute.
    EXPECT_NE(later.find("<PasswordUtente>nuova</PasswordUtente>"), std::string::npos) << later;
    EXPECT_NE(later.find("md5=\""), std::string::npos) << later;
}

TEST_F(ProcessingTest, SearchWithoutVpnCredentialsMakesNoConnectAndKeepsTheVpnWhileIdle) {
    // With a 50 ms idle interval, a stop line appears soon after start, per the comment below.
    worker_->SetIdleVpnStop(50ms);
    // The first idle cycle always stops the VPN (it was never stopped before).
    ASSERT_TRUE(WaitUntil([&] { return LogCount("Sono in stopthreadCisco3") >= 1; }));
    const std::string reply = WaitAndGet(Send(Search(Plate("A", "SPC1"))));
    EXPECT_EQ(EsitoOf(reply), "1|&lt;ok/&gt;");
    EXPECT_EQ(LogCount("Sembra una connessione SPC"), 1);
    EXPECT_EQ(LogCount("StartThreadCisco3 : ConnectVpnCiscoWithTestHttps"), 0);
    // Counted after the search without VPN credentials. The next 400 ms, eight intervals, must add
    // no stop.
    const int stops = LogCount("Sono in stopthreadCisco3");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(LogCount("Sono in stopthreadCisco3"), stops);
    // A search through the VPN clears the flag: the idle stops resume.
    WaitAndGet(Send(Search(Plate("A", "VPN1"), true)));
    // After a search through the VPN, more than one further stop must appear.
    EXPECT_TRUE(WaitUntil([&] { return LogCount("Sono in stopthreadCisco3") > stops + 1; }));
}

TEST_F(ProcessingTest, IdleVpnStopRunsOncePerInterval) {
    worker_->SetIdleVpnStop(300ms);
    // The first at start, then one each time 300 ms have passed since the
    // last: the lines' own time stamps show the gaps, however slowly the test
    // itself runs.
    ASSERT_TRUE(WaitUntil([&] { return LogCount("Sono in stopthreadCisco3") >= 4; }));
    // Each stop line's own time stamp, as milliseconds since midnight, so the gaps do not depend
    // on when the test reads the log.
    std::vector<long> stamps;  // milliseconds of the day
    std::istringstream lines(LogText());
    for (std::string line; std::getline(lines, line);) {
        int h = 0, m = 0, sec = 0, ms = 0;
        if (line.find("Sono in stopthreadCisco3") == std::string::npos ||
            std::sscanf(line.c_str(), "%*d/%*d/%*d %d:%d:%d:%d", &h, &m, &sec, &ms) != 4)
            continue;
        // Example: 12:00:01:250 gives ((12*60+0)*60+1)*1000+250 = 43201250.
        stamps.push_back(((h * 60L + m) * 60L + sec) * 1000L + ms);
    }
    ASSERT_GE(stamps.size(), 4u);
    std::vector<long> gaps;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        long gap = stamps[i] - stamps[i - 1];
        // Example: 23:59:59:900 followed by 00:00:00:200 gives -86399700. Adding 86400000 turns it
        // into 300.
        if (gap < 0) gap += 24L * 3600 * 1000;  // past midnight
        // The loop's own stamp is taken a moment before the log line's.
        EXPECT_GE(gap, 300 - 5) << "stop " << i;
        // Never much later than due either: one turn of the worker's loop
        // (20 ms here) and what a loaded machine adds to a wake-up.
        EXPECT_LE(gap, 300 + 1500) << "stop " << i;
        gaps.push_back(gap);
    }
    // And as a rule on time: a worker that let its interval slip (a stop
    // every other interval, or on a coarser tick) fails here.
    std::sort(gaps.begin(), gaps.end());
    // After sorting, gaps[size/2] is the median. For gaps {310, 320, 900} it is 320, below 600, so
    // one slow wake-up does not fail the test.
    EXPECT_LT(gaps[gaps.size() / 2], 2 * 300) << "median gap between idle stops";
}

TEST_F(ProcessingTest, RefusedVpnLoginFailsTheSearchAndDropsTheUsersOtherSearches) {
    worker_->Terminate();
    worker_->WaitFor();
    // Written while the loop is stopped, so the very first VPN login after Restart is refused.
    WriteFile(dir / "sim.conf", "refuse=vpnuser\n");
    const std::string first = Send(Search(Plate("A", "R1"), true));
    const std::string second = Send("", Search(Plate("A", "R2"), true));
    // A different VPN user, "altro", whose searches are not dropped with vpnuser's.
    const std::string other = Send("", Search(Plate("A", "R3"), true, "altro"));
    Restart();
    EXPECT_EQ(EsitoOf(WaitAndGet(first)), "2|&lt;![CDATA[7 - Autenthication Failed]]&gt;");
    // The second search of the refused user was removed without a result, so CHECK answers not
    // present.
    EXPECT_EQ(WaitAndGet(second), "<not present>");
    // Another user's search is not dropped (its own login is refused too: 7, unknown user).
    EXPECT_EQ(EsitoOf(WaitAndGet(other)), "2|&lt;![CDATA[7 - Autenthication Failed]]&gt;");
    // No search reached the registry, since every one needed the VPN.
    EXPECT_TRUE(registry.Calls().empty());
}

TEST_F(ProcessingTest, VpnFailureOtherThanLoginDropsNothing) {
    worker_->Terminate();
    worker_->WaitFor();
    // Status 9 is a connect failure that is not a login refusal. Each queued search fails with it
    // on its own, and none is dropped.
    WriteFile(dir / "sim.conf", "connect_status=9\n");
    const std::string first = Send(Search(Plate("A", "N1"), true));
    const std::string second = Send("", Search(Plate("A", "N2"), true));
    Restart();
    EXPECT_EQ(EsitoOf(WaitAndGet(first)), "2|&lt;![CDATA[9 - Http/s test timeout]]&gt;");
    EXPECT_EQ(EsitoOf(WaitAndGet(second)), "2|&lt;![CDATA[9 - Http/s test timeout]]&gt;");
}

TEST_F(ProcessingTest, VpnPasswordChangeRunsEvenWithTheVpnDown) {
    // Even with the login refused, the VPN password change must reach the registry without any
    // connect attempt.
    WriteFile(dir / "sim.conf", "refuse=vpnuser\n");
    const std::string reply = WaitAndGet(Send(Search(
        "<TipoRicerca tipo=\"\"/><CambioPasswordVpn><nuovaPasswordVpn>n1</nuovaPasswordVpn>"
        "<confermaPasswordVpn>n1</confermaPasswordVpn></CambioPasswordVpn>",
        true)));
    ASSERT_EQ(registry.Calls().size(), 1u);
    EXPECT_EQ(registry.Calls()[0], "CambiaPasswordVpn(vpn.host|vpnuser|n1|n1)");
    EXPECT_EQ(LogCount("StartThreadCisco3 : ConnectVpnCiscoWithTestHttps"), 0);
    // The reply comes back with the new VPN password element emptied.
    EXPECT_NE(reply.find("<nuovaPasswordVpn/>"), std::string::npos) << reply;
}

// The daily-log lines of the search step, from "Inizio di Elaborazione" to
// the summary line, for every kind and the ways a search ends. The searches
// are queued while the loop is held, so no command writes between the lines.
TEST_F(ProcessingTest, EachKindWritesItsLinesInOrder) {
    enum Outcome { Ok, Fails, Throws };
    struct Case {
        std::string search;
        // Outcomes are consumed one per registry call, in call order. An empty list means the
        // search must make no call at all.
        std::vector<Outcome> calls;  // what the registry does at each call
        std::vector<std::string> lines;  // after "Inizio di Elaborazione", "Dopo UnlockList"
        bool vpn = false;
    };
    const std::string fisica = "<TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"Rossi\" Nome=\"Anna\"/>";
    // Builds an insurance search: TipoRicerca carries the check kind and the plate type is always
    // A.
    const auto insurance = [](const std::string& tipo, const std::string& numero) {
        return "<TipoRicerca tipo=\"" + tipo + "\"/><Targa tipo=\"A\" numero=\"" + numero + "\"/>";
    };
    const std::string fine = "Prima della gestione del risultato";
    const std::string empty = "Risultato con szErrore vuoto", guasto = "Risultato con szErrore valorizzato a : guasto";
    const Case cases[] = {
        {Plate("A", "P1"), {Fails, Ok},
         {"Inizio ricerca di P1 numero tentativi 2", "Inizio ricerca di P1 numero tentativi 2", "Tentativo 1",
          "Tentativo 1 risultato : <parziale/>", "Tentativo 2", "Tentativo 2 risultato : VISURA OK",
          "Fine ricerca anagrafica fisica", fine, "Ricerca in banca dati di A P1:  : Ok"}},
        {Plate("R", "P2", " stato=\"D\" isTargaProva=\"TRUE\""), {Fails, Fails},
         {"Inizio ricerca di P2 numero tentativi 2", "Inizio ricerca di P2 numero tentativi 2", "Tentativo 1",
          "Tentativo 1 risultato : <parziale/>", "Tentativo 2", "Tentativo 2 risultato : <parziale/>",
          "Fine ricerca anagrafica fisica", fine, "Risultato false", guasto,
          "Ricerca in banca dati di Targa di prova di R P2:  : Errore <![CDATA[5 - guasto]]>"}},
        {Plate("C", "P3", " stato=\"D\"") + "<DataRiferimento>05/03/2021</DataRiferimento>", {Ok},
         {"Inizio ricerca di P3 numero tentativi 2", "Inizio ricerca di P3 numero tentativi 2", "Tentativo 1",
          "Tentativo 1 risultato : VISURA OK", "Fine ricerca anagrafica fisica", fine,
          "Ricerca in banca dati di Targa estera stato D P3:  : Ok"}},
        {Plate("T", "LIC1"), {Ok},
         {"Inizio ricerca di LIC1 numero tentativi 2", "Inizio ricerca di LIC1 numero tentativi 2", "Tentativo 1",
          "Tentativo 1 risultato : VISURA OK", "Fine ricerca anagrafica fisica", fine,
          "Ricerca in banca dati di T LIC1:  : Ok"}},
        // A vehicle kind no operation serves: the attempts run and call nothing.
        {Plate("Z", "P5"), {},
         {"Inizio ricerca di P5 numero tentativi 2", "Inizio ricerca di P5 numero tentativi 2", "Tentativo 1",
          "Tentativo 1 risultato : ", "Tentativo 2", "Tentativo 2 risultato : ", "Fine ricerca anagrafica fisica",
          fine, "Risultato false", empty, "Ricerca in banca dati di Z P5:  : Errore <![CDATA[0 - ]]>"}},
        {Plate("A", ""), {}, {fine, "Risultato false", empty, " : Errore <![CDATA[0 - ]]>"}},
        {"<TipoRicerca tipo=\"L\"/><Telaio tipo=\"M\" numero=\"VIN1\"/>", {Fails, Ok},
         {"Inizio ricerca di M VIN1", "Tentativo 1", "Tentativo 1 risultato : <parziale/>", "Tentativo 2",
          "Tentativo 2 risultato : <ok/>", "Fine ricerca anagrafica fisica", fine, "Ricerca di M VIN1:  : Ok"}},
        {"<TipoRicerca tipo=\"L\"/><Telaio tipo=\"X\" numero=\"VIN2\"/>", {},
         {"Inizio ricerca di X VIN2", "Tentativo 1", "Tentativo 1 risultato : ", "Tentativo 2",
          "Tentativo 2 risultato : ", "Fine ricerca anagrafica fisica", fine, "Risultato false", empty,
          "Ricerca di X VIN2:  : Errore <![CDATA[0 - ]]>"}},
        {fisica, {Throws},
         {"Inizio ricerca anagrafica fisica di Rossi Anna", "Tentativo 1", "Eccezione",
          "Eccezione occorsa in Elaborazione - fase di esecuzione richiesta web service : boom",
          "Ricerca anagrafica fisica di Rossi Anna : Eccezione : boom"}},
        {"<TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"Rossi\"/>", {},
         {fine, "Risultato false", empty, " : Errore <![CDATA[0 - ]]>"}},
        {fisica, {Ok},
         {"Inizio ricerca anagrafica fisica di Rossi Anna", "Tentativo 1", "Tentativo 1 risultato : <ok/>",
          "Fine ricerca anagrafica fisica", fine, "Ricerca anagrafica fisica di Rossi Anna : Ok"}},
        {"<TipoRicerca tipo=\"G\"/><AnagraficaGiuridica Denominazione=\"ACME\"/>", {Fails, Fails},
         {"Inizio ricerca anagrafica giuridica di ACME", "Tentativo 1", "Tentativo 1 risultato : <parziale/>",
          "Tentativo 2", "Tentativo 2 risultato : <parziale/>", "Fine ricerca verifica anagrafica giuridica", fine,
          "Risultato false", guasto, "Ricerca anagrafica giuridica di ACME : Errore <![CDATA[5 - guasto]]>"}},
        {insurance("A", "X8"), {Fails, Fails},
         {"Inizio ricerca verifica copertura assicurativa di X8", "Tentativo 1",
          "Tentativo 1 risultato : <parziale/>", "Tentativo 2", "Tentativo 2 risultato : <parziale/>",
          "Fine ricerca verifica copertura assicurativa", fine, "Risultato false", guasto,
          "Ricerca verifica assicurativa di X8 : Errore <![CDATA[5 - guasto]]>"}},
        {insurance("A", ""), {Ok},
         {"Inizio ricerca verifica copertura assicurativa di ", "Tentativo 1", "Tentativo 1 risultato : <ok/>",
          "Fine ricerca verifica copertura assicurativa", fine, "Ricerca verifica assicurativa di  : Ok"}},
        {insurance("R", "X9"), {Ok},
         {"Inizio ricerca verifica copertura assicurativa con revisione di X9", "Tentativo 1",
          "Tentativo 1 risultato : <ok/>", "Fine ricerca verifica copertura assicurativa con revisione", fine,
          "Ricerca verifica assicurativa di X9 : Ok"}},
        // The one kind whose failed attempt logs szErrore.
        {insurance("D", "X10"), {Fails, Ok},
         {"Inizio ricerca verifica copertura assicurativa con dati anagraficidi X10", "Tentativo 1",
          "Tentativo 1 risultato : guasto", "Tentativo 2", "Tentativo 2 risultato : <ok/>",
          "Fine ricerca verifica copertura assicurativa con dati anagrafici", fine,
          "Ricerca verifica assicurativa dati anagrafici di X10 : Ok"}},
        {"<TipoRicerca tipo=\"P\"/><CambioPassword><nuovaPassword>n2</nuovaPassword></CambioPassword>", {Fails},
         {fine, "Risultato false", guasto, "Cambio password  : Errore <![CDATA[5 - guasto]]>"}},
        {"<TipoRicerca tipo=\"P\"/><CambioPassword><nuovaPassword>n3</nuovaPassword></CambioPassword>", {Ok},
         {"Fine UpdateRichieste", fine, "Cambio password  : Ok"}},
        {"<TipoRicerca tipo=\"X\"/>", {}, {fine, "Risultato false", empty, " : Errore <![CDATA[0 - ]]>"}},
        {"<TipoRicerca tipo=\"\"/><CambioPasswordVpn><nuovaPasswordVpn>n1</nuovaPasswordVpn>"
         "</CambioPasswordVpn>",
         {Ok}, {"Fine UpdateRichieste", fine, "Cambio password Vpn : Ok"}, true},
    };

    // All cases' outcomes are queued in case order, which presumes the searches run in the order
    // sent. The queue is shared through a pointer so that the copy held by the registry and the
    // check at 441 see the same queue.
    auto outcomes = std::make_shared<std::deque<Outcome>>();
    for (const Case& c : cases) outcomes->insert(outcomes->end(), c.calls.begin(), c.calls.end());
    registry.SetResponder([outcomes](const std::string&, int, TRisultatoVrexWs& r) {
        // A call beyond the planned outcomes fails the test, and ASSERT leaves the responder
        // before it pops from the empty queue.
        ASSERT_FALSE(outcomes->empty());
        const Outcome outcome = outcomes->front();
        outcomes->pop_front();
        if (outcome == Throws) throw std::runtime_error("boom");
        if (outcome == Fails) {
            // Risultato is set even on failure. Most kinds log it as "<parziale/>", while the
            // insurance check with personal data logs the error text instead.
            r.Risultato = "<parziale/>";
            r.SetError(5, "guasto");
            return;
        }
        r.Successo = true;
        r.Risultato = "<ok/>";
    });
    // Two attempts per search, matching the "numero tentativi 2" lines and the lists of at most
    // two outcomes.
    g_maxAttempts = 2;
    worker_->Terminate();
    worker_->WaitFor();
    std::vector<std::string> ids;
    // All searches go to the fast list, in case order, so ids[i] belongs to cases[i].
    for (const Case& c : cases) ids.push_back(Send(Search(c.search, c.vpn)));
    Restart();
    const std::string endPrefix = "Fine fase di elaborazione";
    // The last search's end line marks when the whole batch is done.
    ASSERT_TRUE(WaitUntil([&] { return LogCount(endPrefix + ids.back()) == 1; }, 20s));
    // Every planned outcome was used, so no search made fewer calls than planned.
    EXPECT_TRUE(outcomes->empty());

    // Each search's lines, named by the id of the line that ends its step.
    std::map<std::string, std::vector<std::string>> linesOf;
    std::vector<std::string> span;
    // inStep collects a search step's lines. waitingForEnd then looks for the end line that names
    // the search's id.
    bool inStep = false, waitingForEnd = false;
    const std::string log = LogText();
    // Splits the log on "\r\n". A trailing piece without one is not read.
    for (std::size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = log.substr(at, end - at);
        const std::size_t dash = line.find(" - ");
        ASSERT_NE(dash, std::string::npos) << line;
        // The text after the first " - ", which separates the time stamp from the message.
        const std::string text = line.substr(dash + 3);
        if (text == "Inizio di Elaborazione") {
            span.clear();
            inStep = true;
        } else if (inStep && text == "NEW : Elaborazione - Prima di m_criticalSection.Acquire") {
            inStep = false;
            waitingForEnd = true;
        } else if (waitingForEnd && text.starts_with(endPrefix)) {
            // Takes the id between the prefix and " targa ". If " targa " is missing, find returns
            // npos and substr takes the rest of the line.
            linesOf[text.substr(endPrefix.size(), text.find(" targa ") - endPrefix.size())] = span;
            waitingForEnd = false;
        }
        // Runs after the checks above, so "Inizio di Elaborazione" starts the span and the Acquire
        // line never enters it.
        if (inStep) span.push_back(text);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::string> expected = {"Inizio di Elaborazione", "Dopo UnlockList"};
        expected.insert(expected.end(), cases[i].lines.begin(), cases[i].lines.end());
        // operator[] yields an empty list for an id with no span, so a missing step fails the
        // comparison instead of throwing.
        EXPECT_EQ(linesOf[ids[i]], expected) << cases[i].search;
    }
}

// Runs the whole fixture once per TempoControllo value. `tempo` is set before
// ProcessingTest::SetUp writes it into the ini.
class TempoControlloTest : public ProcessingTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        tempo = GetParam();
        ProcessingTest::SetUp();
    }
};

// Each value fails to give a usable interval, and the worker uses 500 ms.
TEST_P(TempoControlloTest, InvalidValuesKeepHalfASecond) { EXPECT_EQ(worker_->TempoControllo(), 500); }

// Zero, a negative number, text, an empty value and a fraction.
INSTANTIATE_TEST_SUITE_P(Values, TempoControlloTest, ::testing::Values("0", "-5", "abc", "", "1.5"));

}  // namespace
}  // namespace corvano::test
