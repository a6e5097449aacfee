// The processing loop of the real VrexWsService: queue order and the VPN step,
// with the registry simulator and the bridge simulator.
#include <algorithm>
#include <regex>
#include <thread>

#include "tests/gateway/gateway_installation.h"
#include "tests/support/count_of.h"
#include "tests/support/esito_of.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

long CallsOf(const std::vector<std::string>& calls, const std::string& name) {
    return std::count(calls.begin(), calls.end(), name);
}

// Every result of an identifier, in the order GET hands them out, until
// CHECK finds nothing more (a CHECK answers "done" as soon as one is).
std::vector<std::string> CollectAll(GatewayInstallation& gw, const std::string& id) {
    std::vector<std::string> results;
    while (gw.WaitDone(id) == 2) {
        const auto got = gw.Call(2, id);
        if (!got || got->status != 2) break;
        results.push_back(got->text);
    }
    return results;
}

// A first cycle that starts only after this pause leaves a test the time to
// queue everything it needs before anything is taken.
constexpr const char* kSlowFirstCycle = "[VREX]\nTempoControllo=1500\n";

TEST(GatewayProcessing, FastSearchesRunBeforeSlowOnes) {
    GatewayInstallation gw;
    gw.WriteIni(kSlowFirstCycle);
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const auto sent = gw.Call(0, "<Ricerche><Slow>" + gw.PlateSearch("SLOW1", false) + gw.PlateSearch("SLOW2", false) +
                                     "</Slow><Fast>" + gw.PlateSearch("FAST1", false) + "</Fast></Ricerche>");
    ASSERT_TRUE(sent && sent->status == 2);
    ASSERT_EQ(CollectAll(gw, sent->text).size(), 3u);
    const std::string log = gw.DailyLog();
    const auto fast = log.find("Inizio ricerca di FAST1");
    const auto slow1 = log.find("Inizio ricerca di SLOW1");
    const auto slow2 = log.find("Inizio ricerca di SLOW2");
    ASSERT_NE(fast, std::string::npos) << log;
    ASSERT_NE(slow1, std::string::npos) << log;
    ASSERT_NE(slow2, std::string::npos) << log;
    EXPECT_LT(fast, slow1);
    EXPECT_LT(slow1, slow2);
}

// /t:20 is used by the searches before the first plate search; from then on
// every search makes at most 10 attempts.
TEST(GatewayProcessing, PlateSearchesCapTheAttemptsOfTheSwitch) {
    GatewayInstallation gw;
    gw.WriteIni(kSlowFirstCycle);
    gw.StartRegistry({"--fault", "* errorlist"});
    ASSERT_TRUE(gw.StartGateway({"/t:20"})) << gw.GatewayOutput();
    std::string person = gw.PlateSearch("", false);
    person.replace(person.find("<TipoRicerca"), std::string::npos,
                   "<TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"ROSSI\" Nome=\"MARIO\"/></Ricerca>");
    const auto sent =
        gw.Call(0, "<Ricerche><Fast>" + person + gw.PlateSearch("CAP1", false) + person + "</Fast></Ricerche>");
    ASSERT_TRUE(sent && sent->status == 2);
    const auto results = CollectAll(gw, sent->text);
    ASSERT_EQ(results.size(), 3u);
    for (const std::string& result : results) EXPECT_EQ(EsitoOf(result).substr(0, 2), "2|") << result;
    const std::string log = gw.DailyLog();
    EXPECT_EQ(CountOf(log, "Tentativo 20\r\n"), 1) << "the first person search";
    EXPECT_EQ(CountOf(log, "Tentativo 11\r\n"), 1) << "only the first person search goes past 10";
    EXPECT_EQ(CountOf(log, "Tentativo 10\r\n"), 3);
    EXPECT_EQ(CountOf(log, "Inizio ricerca di CAP1 numero tentativi 10"), 1) << log;
}

// An error raised inside a search (here the insurance check's reference date,
// which cannot be read) ends that search with the error's text, and the next
// search runs as usual.
TEST(GatewayProcessing, AnErrorInsideASearchEndsItWithItsTextAndTheNextOneRuns) {
    GatewayInstallation gw;
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    std::string check = gw.PlateSearch("EXC1", false);
    check.replace(check.find("<TipoRicerca tipo=\"T\"/>"), std::string("<TipoRicerca tipo=\"T\"/>").size(),
                  "<TipoRicerca tipo=\"A\"/>");
    check.insert(check.rfind("</Ricerca>"), "<DataRiferimento>ieri</DataRiferimento>");
    const auto sent = gw.Call(0, "<Ricerche><Fast>" + check + gw.PlateSearch("EXC2", false) + "</Fast></Ricerche>");
    ASSERT_TRUE(sent && sent->status == 2);
    const auto results = CollectAll(gw, sent->text);
    ASSERT_EQ(results.size(), 2u) << gw.DailyLog();
    const std::string failed = EsitoOf(results[0]);
    EXPECT_EQ(failed.substr(0, 2), "2|") << results[0];
    EXPECT_GT(failed.size(), 2u) << "no text for the error";
    EXPECT_EQ(EsitoOf(results[1]).substr(0, 2), "1|") << results[1];
    const std::string log = gw.DailyLog();
    EXPECT_NE(log.find("Eccezione occorsa in Elaborazione - fase di esecuzione richiesta web service : "),
              std::string::npos)
        << log;
}

// A refused or expired VPN login ends the search and withdraws the same VPN
// user's other searches; any other VPN failure ends only the search it hit.
TEST(GatewayProcessing, VpnLoginRefusalsDropTheUsersOtherSearches) {
    struct Case {
        const char* sim;
        const char* esito;
        bool dropsOthers;
    };
    const Case cases[] = {
        {"refuse=vpnuser\n", "2|&lt;![CDATA[7 - Autenthication Failed]]&gt;", true},
        {"expire=vpnuser\n", "2|&lt;![CDATA[8 - Expired Password Cisco]]&gt;", true},
        {"connect_status=9\n", "2|&lt;![CDATA[9 - Http/s test timeout]]&gt;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sim);
        GatewayInstallation gw;
        gw.WriteIni(kSlowFirstCycle);
        gw.SimConfig(c.sim);
        gw.StartRegistry();
        ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
        const auto vpn = gw.Call(0, "<Ricerche><Fast>" + gw.PlateSearch("VPN1") + gw.PlateSearch("VPN2") +
                                        "</Fast></Ricerche>");
        const std::string direct = gw.SendPlate("DIRECT1", false);
        ASSERT_TRUE(vpn && vpn->status == 2 && !direct.empty());

        const auto results = CollectAll(gw, vpn->text);
        ASSERT_EQ(results.size(), c.dropsOthers ? 1u : 2u) << gw.DailyLog();
        for (const std::string& result : results) EXPECT_EQ(EsitoOf(result), c.esito);
        // A search of no VPN user is not touched and needs no VPN.
        ASSERT_EQ(gw.WaitDone(direct), 2);
        const auto other = gw.Call(2, direct);
        ASSERT_TRUE(other && other->status == 2);
        EXPECT_EQ(EsitoOf(other->text).substr(0, 2), "1|") << other->text;
        EXPECT_EQ(gw.DailyLog().find("Inizio ricerca di VPN"), std::string::npos) << "a refused search reached the registry";
        // The withdrawn search stays withdrawn: a restart neither brings it
        // back nor tries the refused password again.
        const long connects = CallsOf(gw.BridgeCalls(), "ConnectVpnCiscoCorvanoWithTestHttps");
        gw.Gateway().Stop();
        ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
        EXPECT_EQ(gw.Call(1, vpn->text)->status, 1);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(CallsOf(gw.BridgeCalls(), "ConnectVpnCiscoCorvanoWithTestHttps"), connects);
    }
}

// A DELETE that arrives while the worker brings the VPN up for a search
// withdraws the next pending search of the request, not the one taken; the
// taken one's outcome goes to its own row only: the third search of the same
// SEND, stopped before it ran, comes back pending after a restart and ends
// with its own outcome.
TEST(GatewayProcessing, ADeleteDuringTheVpnConnectNeverGivesASiblingItsOutcome) {
    GatewayInstallation gw;
    gw.WriteIni(kSlowFirstCycle);
    gw.SimConfig("refuse=vpnuser\nconnect_delay_ms=1000\n");
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const auto sent = gw.Call(0, "<Ricerche><Fast>" + gw.PlateSearch("SIBA", true) + gw.PlateSearch("SIBB", false) +
                                     gw.PlateSearch("SIBC", false) + "</Fast></Ricerche>");
    ASSERT_TRUE(sent && sent->status == 2);
    const auto until = std::chrono::steady_clock::now() + 10s;
    // The connect traces a line when it starts waiting, and another when it returns.
    const auto connects = [&] { return CallsOf(gw.BridgeCalls(), "ConnectVpnCiscoCorvanoWithTestHttps"); };
    while (connects() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(connects(), 1) << "the connect never started";
    ASSERT_EQ(gw.Call(3, "A:" + sent->text)->status, 2);
    // The refused search completes; the next cycle is 1.5 s away: stop now.
    ASSERT_EQ(gw.WaitDone(sent->text), 2);
    gw.Gateway().Stop();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const auto results = CollectAll(gw, sent->text);
    ASSERT_EQ(results.size(), 2u) << gw.DailyLog();
    EXPECT_NE(results[0].find("numero=\"SIBA\""), std::string::npos) << results[0];
    EXPECT_EQ(EsitoOf(results[0]), "2|&lt;![CDATA[7 - Autenthication Failed]]&gt;");
    EXPECT_NE(results[1].find("numero=\"SIBC\""), std::string::npos) << "SIBB was withdrawn: " << results[1];
    EXPECT_EQ(EsitoOf(results[1]).substr(0, 2), "1|") << results[1];
}

// A search with a VPN connection name but no VPN user, refused by the VPN,
// withdraws nobody: the direct searches (no VPN user either) of other
// clients run, also after a restart.
TEST(GatewayProcessing, ARefusalWithoutAVpnUserWithdrawsNobody) {
    GatewayInstallation gw;
    gw.WriteIni(kSlowFirstCycle);
    gw.SimConfig("accept=vpnuser:vpnpw\n");  // an empty user is refused (7)
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    std::string noUser = gw.PlateSearch("NOUSER1", true);
    noUser.replace(noUser.find("<UtenteCisco>vpnuser</UtenteCisco>"), std::string("<UtenteCisco>vpnuser</UtenteCisco>").size(),
                   "");
    const auto refused = gw.Call(0, "<Ricerche><Fast>" + noUser + "</Fast></Ricerche>");
    ASSERT_TRUE(refused && refused->status == 2);
    const std::string direct1 = gw.SendPlate("DIRECTA", false);
    const auto direct2 = gw.Call(0, "<Ricerche><Slow>" + gw.PlateSearch("DIRECTB", false) + "</Slow></Ricerche>");
    ASSERT_TRUE(!direct1.empty() && direct2 && direct2->status == 2);
    ASSERT_EQ(gw.WaitDone(refused->text), 2);
    const auto got = gw.Call(2, refused->text);
    ASSERT_TRUE(got && got->status == 2);
    EXPECT_EQ(EsitoOf(got->text), "2|&lt;![CDATA[7 - Autenthication Failed]]&gt;");
    gw.Gateway().Stop();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    for (const std::string& id : {direct1, direct2->text}) {
        ASSERT_EQ(gw.WaitDone(id), 2) << "withdrawn by a refusal of nobody: " << id;
        const auto result = gw.Call(2, id);
        ASSERT_TRUE(result && result->status == 2);
        EXPECT_EQ(EsitoOf(result->text).substr(0, 2), "1|") << result->text;
    }
}

// A processed password change holds no new password, in the reply or in its
// row after a restart, whether it ran or its VPN login was refused.
TEST(GatewayProcessing, NoNewPasswordSurvivesAProcessedChange) {
    struct Case {
        const char* name;
        const char* sim;
        bool vpnChange;
    };
    const Case cases[] = {
        {"VPN change", "accept=vpnuser:demo\nconfirm_password_change=1\n", true},
        {"registry change, VPN refused", "refuse=vpnuser\n", false},
        {"registry change, VPN up", "accept=vpnuser:vpnpw\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayInstallation gw;
        gw.SimConfig(c.sim);
        gw.StartRegistry();
        ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
        std::string search = gw.PlateSearch("PWCHG", true);
        search.replace(search.find("<TipoRicerca"), std::string::npos,
                       c.vpnChange ? "<TipoRicerca tipo=\"\"/><CambioPasswordVpn><nuovaPasswordVpn>SEGRETA1</nuovaPasswordVpn>"
                                     "<confermaPasswordVpn>SEGRETA1</confermaPasswordVpn></CambioPasswordVpn></Ricerca>"
                                   : "<TipoRicerca tipo=\"\"/><CambioPassword><nuovaPassword>SEGRETA1</nuovaPassword>"
                                     "<confermaPassword>SEGRETA1</confermaPassword></CambioPassword></Ricerca>");
        const auto sent = gw.Call(0, "<Ricerche><Fast>" + search + "</Fast></Ricerche>");
        ASSERT_TRUE(sent && sent->status == 2);
        ASSERT_EQ(gw.WaitDone(sent->text), 2);
        gw.Gateway().Stop();
        ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
        const auto got = gw.Call(2, sent->text);
        ASSERT_TRUE(got && got->status == 2);
        // (PasswordCisco holds the new password once the change has run: it is
        // the user's password from then on.)
        EXPECT_FALSE(std::regex_search(got->text, std::regex("<(nuova|conferma)Password(Vpn)?>[^<]"))) << got->text;
    }
}

TEST(GatewayProcessing, IdleStopBringsTheVpnDownAndDirectSearchesNeverBringItUp) {
    GatewayInstallation gw;
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const std::string viaVpn = gw.SendPlate("IDLE1");
    ASSERT_EQ(gw.WaitDone(viaVpn), 2);
    EXPECT_EQ(CallsOf(gw.BridgeCalls(), "ConnectVpnCiscoCorvanoWithTestHttps"), 1);
    // An idle cycle brings the VPN down, at most ten seconds after the last stop.
    const auto deadline = std::chrono::steady_clock::now() + 12s;
    while (CallsOf(gw.BridgeCalls(), "disconnectVpnCiscoCorvano") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(CallsOf(gw.BridgeCalls(), "disconnectVpnCiscoCorvano"), 1) << gw.DailyLog();

    const std::string direct = gw.SendPlate("IDLE2", false);
    ASSERT_EQ(gw.WaitDone(direct), 2);
    const auto got = gw.Call(2, direct);
    ASSERT_TRUE(got && got->status == 2);
    EXPECT_EQ(EsitoOf(got->text).substr(0, 2), "1|") << got->text;
    EXPECT_EQ(CallsOf(gw.BridgeCalls(), "ConnectVpnCiscoCorvanoWithTestHttps"), 1) << "a direct search connected";
}

TEST(GatewayProcessing, VpnPasswordChangeRunsWithTheVpnDown) {
    GatewayInstallation gw;
    // The change connects with the search's registry password (demo).
    gw.SimConfig("accept=vpnuser:demo\nconfirm_password_change=1\n");
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    std::string search = gw.PlateSearch("", true);
    search.replace(search.find("<TipoRicerca"), std::string::npos,
                   "<TipoRicerca tipo=\"\"/><CambioPasswordVpn><nuovaPasswordVpn>nuova1</nuovaPasswordVpn>"
                   "<confermaPasswordVpn>nuova1</confermaPasswordVpn></CambioPasswordVpn></Ricerca>");
    const auto sent = gw.Call(0, "<Ricerche><Fast>" + search + "</Fast></Ricerche>");
    ASSERT_TRUE(sent && sent->status == 2);
    ASSERT_EQ(gw.WaitDone(sent->text), 2);
    const auto got = gw.Call(2, sent->text);
    ASSERT_TRUE(got && got->status == 2);
    EXPECT_EQ(EsitoOf(got->text).substr(0, 2), "1|") << got->text;
    EXPECT_NE(got->text.find("<nuovaPasswordVpn/>"), std::string::npos) << "the new password came back";
    const auto calls = gw.BridgeCalls();
    EXPECT_EQ(CallsOf(calls, "setNewCiscoPassword"), 1);
    EXPECT_EQ(CallsOf(calls, "ConnectVpnCiscoCorvano"), 1);
    EXPECT_EQ(CallsOf(calls, "ConnectVpnCiscoCorvanoWithTestHttps"), 0) << "the VPN was brought up first";
}

}  // namespace
}  // namespace corvano::test
