// The real Lunvek executable with the bridge simulator beside it, driven over
// its TCP port like a client program drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/frame_client.h"
#include "tests/support/notify_listener.h"
#include "tests/vpnlink/lunvek_process.h"
#include "tests/vpnlink/lunvek_test_support.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Command bytes as this test sends them. ExpectReply checks that each reply's bCommand echoes the
// same value.
constexpr uint8_t kTest = 0, kConnect = 1, kStop = 2;
// Every TEST is answered with this text and status 2, whatever text the TEST carried.
const std::string kTestReply = "RISPOSTA AL TEST DI CONNESSIONE";
// The service writes these log lines when it loads or unloads the bridge. Counting them checks the
// service's own bookkeeping. The "load" and "unload" calls in the simulator trace check the same
// thing from the bridge's side.
const std::string kLoadLine = "Load vpnCiscoCorvano.dll, quindi g_CountConnections vale 0";
const std::string kUnloadLine = "g_CountConnections vale 0 e quindi ho fatto l'unload della vpnCiscoCorvano.dll";

// Each test gets a fresh LunvekInstallation, so sim.conf, the trace, the daily log and the copied
// bridge all start new. port_ is set by StartService and read by Client.
class LunvekServiceTest : public ::testing::Test {
protected:
    // Every run ends by SIGTERM with exit code 0; a sanitizer build's report
    // in the service's output fails the test.
    void TearDown() override {
        // Stop returns nothing when a test has already stopped the service; then only the output
        // checks below remain.
        const auto status = lunvek_.Stop();
        if (status) {
            EXPECT_FALSE(lunvek_.Killed());
            // WIFEXITED rules out an end by signal, and the service's output is printed when the
            // exit code is not 0.
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << lunvek_.Output();
        }
        const std::string output = lunvek_.Output();
        // The output is checked in every case, even after a failed start, so a sanitizer report or
        // a "runtime error:" line always fails the test.
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
    }

    // Starts Lunvek on a free port with the daily log on.
    void StartService(std::vector<std::string> extraArgs = {}) {
        // "/l:1" turns the daily log on. Log, WaitForLogLine and every log count in these tests
        // depend on it.
        port_ = FreeTcpPort();
        std::vector<std::string> args{"/p:" + std::to_string(port_), "/l:1"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        // Start waits up to 10 s for the port to accept connections; if it does not, the test
        // stops here and prints the service's output.
        ASSERT_TRUE(lunvek_.Start(args, port_)) << lunvek_.Output();
    }

    // Each call opens a new TCP connection, so one test can act as several client programs at
    // once. The connect attempt is bounded by 3 s.
    std::unique_ptr<FrameClient> Client() {
        auto client = std::make_unique<FrameClient>();
        client->Connect("127.0.0.1", port_, 3s);
        return client;
    }

    // Sends one command and waits for its reply; an unfilled record with
    // status 255 stands for "no reply within 5 s".
    static TCommandRecordFull Ask(FrameClient& client, uint8_t command, const std::string& text) {
        client.Send(command, 0, text);
        auto reply = client.Receive(5s);
        // Receive returns nothing on a timeout, but throws FrameClientError when the connection is
        // closed (later tests catch it). Only the timeout becomes status 255, which no expected
        // reply uses.
        if (!reply) {
            TCommandRecordFull none;
            none.bStatus = 255;
            return none;
        }
        return *reply;
    }

    // Starts the service and sends a CONNECT that the bridge accepts but whose
    // VPN never reports itself up, with a wait far longer than any test; the
    // connecting client once the CONNECT waits, nothing when it does not.
    std::unique_ptr<FrameClient> StartWithAConnectWaitingForTheVpn() {
        // A total of 600000 ms, polled every 20 ms, outlasts any test. stato=5 means the simulated
        // VPN never reports itself up, so the CONNECT stays in its wait loop.
        lunvek_.SetVpnWait("600000,20");
        lunvek_.SimConfig("accept=u:p\nstato=5\n");
        StartService();
        auto connecting = Client();
        connecting->Send(kConnect, 0, MakeRequest("u", "p"));
        const std::string connected = "StartThreadCisco : Dopo di ConnectVpnCiscoWithTestHttps OK";
        // WaitForLogLine returns the log once this line has appeared. Seeing it exactly once means
        // the bridge accepted and the service is now waiting. ADD_FAILURE plus nullptr lets the
        // caller stop with ASSERT_TRUE.
        if (CountOf(WaitForLogLine(LogPath(), connected), connected) != 1) {
            ADD_FAILURE() << "the CONNECT is not waiting";
            return nullptr;
        }
        return connecting;
    }

    // Trace splits each recorded simulator call into its name followed by its "key=value" fields,
    // as trace[1] shows further down.
    std::filesystem::path LogPath() const { return LunvekLogPath(lunvek_.Dir()); }
    std::vector<std::string> Log() const { return LogMessages(LogPath()); }
    std::vector<std::vector<std::string>> Trace() const { return TraceCalls(lunvek_.TracePath()); }

    LunvekInstallation lunvek_;
    uint16_t port_ = 0;
};

// All three fields are compared exactly, so an empty expected text means the reply must carry no
// text.
void ExpectReply(const TCommandRecordFull& reply, uint8_t command, uint8_t status, const std::string& text) {
    EXPECT_EQ(reply.bCommand, command);
    EXPECT_EQ(reply.bStatus, status);
    EXPECT_EQ(reply.szText, text);
}

TEST_F(LunvekServiceTest, TestOnFreshConnectionIsAnsweredAndAnUnreadableFrameEndsTheConnection) {
    StartService();
    auto client = Client();
    // The "ignored" text makes no difference: a TEST is answered with status 2 and the fixed text.
    ExpectReply(Ask(*client, kTest, "ignored"), kTest, 2, kTestReply);
    auto log = WaitForLogLine(LogPath(), "Dopo CoUninitialize", 1);
    // Only the first four log messages are compared; std::min keeps the slice inside a log that
    // holds fewer.
    const std::vector<std::string> firstTurn(log.begin(), log.begin() + std::min<std::size_t>(4, log.size()));
    EXPECT_EQ(firstTurn, (std::vector<std::string>{"******************", "INVIO COMANDO TEST",
                                                   "******************", "Dopo CoUninitialize"}));

    // A length line that is not a number is no command (never a TEST): the
    // connection is closed without a reply, and the frame after it is not read.
    client->SendRaw("abc\r\n" + std::string("\x02\x00\x00\x00\x00\x00", 6));
    // The length line "abc" is followed by six more bytes. Failing to read the length closes the
    // connection, so Receive throws instead of timing out.
    EXPECT_THROW(client->Receive(5s), FrameClientError);
    log = WaitForLogLine(LogPath(), "Errore in lettura stream : 'abc' is not a valid integer value", 1);
    // Still one TEST line: the bytes after "abc" were never read as a command, and no STOP
    // handling ran.
    EXPECT_EQ(CountOf(log, "INVIO COMANDO TEST"), 1u);
    EXPECT_EQ(CountOf(log, "Prima di StopThreadCisco"), 0u);
    // A new connection is still answered, so the error ended only the connection that sent it.
    ExpectReply(Ask(*Client(), kTest, ""), kTest, 2, kTestReply);
}

TEST_F(LunvekServiceTest, BridgeIsLoadedByTheFirstConnectAndUnloadedByTheLastStop) {
    lunvek_.SimConfig("accept=mario.rossi:Segreta1\naccept=anna:pw2\n");
    StartService();
    auto a = Client();
    auto b = Client();

    // The first CONNECT finds the count at 0, loads the bridge, raises the count to 1, and is
    // answered status 2 with no text.
    ExpectReply(Ask(*a, kConnect, MakeRequest("mario.rossi", "Segreta1")), kConnect, 2, "");
    auto log = Log();
    EXPECT_EQ(CountOf(log, kLoadLine), 1u);
    EXPECT_EQ(CountOf(log, "g_CountConnections vale 1"), 1u);
    EXPECT_EQ(CountOf(log, "StartThreadCisco : Dopo di ConnectVpnCiscoWithTestHttps OK"), 1u);

    ExpectReply(Ask(*b, kConnect, MakeRequest("anna", "pw2")), kConnect, 2, "");
    log = Log();
    EXPECT_EQ(CountOf(log, kLoadLine), 1u) << "a second connect must not load again";
    EXPECT_EQ(CountOf(log, "g_CountConnections vale 2"), 1u);

    auto trace = Trace();
    EXPECT_EQ(CountCalls(trace, "load"), 1u);
    // trace[0] is the "load" call, so trace[1] is the first connect. Its connection name and d are
    // empty, and e, f and g are the values the service passes on its own.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[1], (std::vector<std::string>{"ConnectVpnCiscoCorvanoWithTestHttps", "conn=", "user=mario.rossi",
                                                  "pwd=Segreta1", "d=", "e=3", "f=0", "g=1", "result=1"}));

    // Every STOP brings the VPN down; only the last one unloads.
    ExpectReply(Ask(*a, kStop, "ignored"), kStop, 2, "");
    // a's STOP takes the count to 1 and disconnects the VPN, but leaves the bridge loaded because
    // b is still counted.
    log = Log();
    EXPECT_EQ(CountOf(log, "Decremento g_CountConnections che ora vale 1"), 1u);
    EXPECT_EQ(CountOf(log, kUnloadLine), 0u);
    trace = Trace();
    EXPECT_EQ(CountCalls(trace, "disconnectVpnCiscoCorvano"), 1u);
    EXPECT_EQ(CountCalls(trace, "unload"), 0u);

    // b's STOP takes the count to 0, and only then is the bridge unloaded: two disconnects, one
    // unload.
    ExpectReply(Ask(*b, kStop, ""), kStop, 2, "");
    log = Log();
    EXPECT_EQ(CountOf(log, "Decremento g_CountConnections che ora vale 0"), 1u);
    EXPECT_EQ(CountOf(log, kUnloadLine), 1u);
    trace = Trace();
    EXPECT_EQ(CountCalls(trace, "disconnectVpnCiscoCorvano"), 2u);
    EXPECT_EQ(CountCalls(trace, "unload"), 1u);

    // The next CONNECT finds the count at 0 and loads the bridge again.
    ExpectReply(Ask(*a, kConnect, MakeRequest("mario.rossi", "Segreta1")), kConnect, 2, "");
    // A second load line and a second load call show the unload really reset the count to 0.
    EXPECT_EQ(CountOf(Log(), kLoadLine), 2u);
    EXPECT_EQ(CountCalls(Trace(), "load"), 2u);
}

TEST_F(LunvekServiceTest, RefusedConnectRepliesTheStatusTextAndStillCounts) {
    // Each sim.conf sets how the bridge answers the connect. Only the answer's low byte counts:
    // 263 is 256 + 7 and gets the same text as connect_status=7, while 257 is 256 + 1 and, with
    // stato=1, succeeds.
    const struct {
        const char* config;
        uint8_t status;
        const char* text;
    } cases[] = {
        {"refuse=mario\n", 1, "Autenthication Failed"},
        {"expire=mario\n", 1, "Expired Password Cisco"},
        {"connect_status=9\n", 1, "Http/s test timeout"},
        {"connect_status=0\n", 1, "Non rilevato"},
        // Only the low byte of the bridge's answer is the status.
        {"connect_status=263\n", 1, "Autenthication Failed"},
        {"connect_status=257\nstato=1\n", 2, ""},
    };
    StartService();
    int count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        // Only sim.conf changes between cases; the service keeps running, and each case still gets
        // its own reply.
        lunvek_.SimConfig(c.config);
        auto client = Client();
        ExpectReply(Ask(*client, kConnect, MakeRequest("mario", "sbagliata")), kConnect, c.status, c.text);
        // Refused connects are counted too, and no STOP follows, so after the n-th case the log
        // holds "vale n" exactly once.
        ++count;
        EXPECT_EQ(CountOf(Log(), "g_CountConnections vale " + std::to_string(count)), 1u);
    }
    // Five of the six cases fail. The bridge is loaded only once, because the count never returns
    // to 0.
    EXPECT_EQ(CountOf(Log(), "StartThreadCisco : Dopo di ConnectVpnCiscoWithTestHttps ERRORE"), 5u);
    EXPECT_EQ(CountOf(Log(), kLoadLine), 1u);
}

TEST_F(LunvekServiceTest, UnderAServiceManagerItIsReadyAndFedWhileAConnectHangs) {
    NotifyListener sd;
    // NotifyListener receives the service-manager messages on its socket path. WATCHDOG_USEC asks
    // the service for pings against a 1.5 s watchdog.
    lunvek_.SetEnvironment("NOTIFY_SOCKET", sd.Path());
    lunvek_.SetEnvironment("WATCHDOG_USEC", "1500000");
    lunvek_.SimConfig("accept=mario:pw\nconnect_delay_ms=4000\n");
    StartService();
    // The first message must be exactly readiness with its status text, sent once the service is
    // listening.
    EXPECT_EQ(sd.Receive(30s), std::optional<std::string>("READY=1\nSTATUS=OK"));

    // A CONNECT held 4 s in the bridge: the accept loop goes on, and the
    // watchdog is fed.
    auto client = Client();
    client->Send(kConnect, 0, MakeRequest("mario", "pw"));
    int pings = 0;
    // Within 3.5 s of the 4 s bridge delay, at least four watchdog pings must arrive, so the pings
    // do not wait for the held CONNECT. Any other message counts as no ping.
    const auto end = std::chrono::steady_clock::now() + 3500ms;
    while (std::chrono::steady_clock::now() < end)
        if (const auto m = sd.Receive(200ms); m && *m == "WATCHDOG=1") ++pings;
    EXPECT_GE(pings, 4);
    // A TEST on a new connection is answered while the CONNECT is held, so the accept loop is not
    // blocked.
    ExpectReply(Ask(*Client(), kTest, ""), kTest, 2, kTestReply);
    const auto reply = client->Receive(30s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bStatus, 2);

    // SIGTERM must be reported as STOPPING=1. TearDown then collects the exit status.
    lunvek_.Signal(SIGTERM);
    EXPECT_TRUE(sd.Until("STOPPING=1", 30s));
}

// Without the bridge file, the CONNECT is answered "Non rilevato" yet still counted; the STOP then
// takes the count back to 0.
TEST_F(LunvekServiceTest, MissingBridgeGivesNonRilevato) {
    std::filesystem::remove(lunvek_.Dir() / "vpnCiscoCorvano_4_9.dll");
    StartService();
    auto client = Client();
    ExpectReply(Ask(*client, kConnect, MakeRequest("mario", "pw")), kConnect, 1, "Non rilevato");
    ExpectReply(Ask(*client, kStop, ""), kStop, 2, "");
    const auto log = Log();
    EXPECT_EQ(CountOf(log, "g_CountConnections vale 1"), 1u);
    EXPECT_EQ(CountOf(log, "Decremento g_CountConnections che ora vale 0"), 1u);
}

TEST_F(LunvekServiceTest, ABridgeThatAppearsLaterIsLoadedByTheNextConnect) {
    std::filesystem::remove(lunvek_.Dir() / "vpnCiscoCorvano_4_9.dll");
    lunvek_.SimConfig("accept=mario:pw\n");
    StartService();
    auto first = Client();
    ExpectReply(Ask(*first, kConnect, MakeRequest("mario", "pw")), kConnect, 1, "Non rilevato");
    // The count is 1 now; the bridge is installed while that client stays counted.
    std::filesystem::copy_file(VPNBRIDGE_SIM_PATH, lunvek_.Dir() / "vpnCiscoCorvano_4_9.dll");
    auto second = Client();
    // The count is 1, not 0, yet this CONNECT loads the bridge, because the first one never loaded
    // it. It succeeds and the count reaches 2.
    ExpectReply(Ask(*second, kConnect, MakeRequest("mario", "pw")), kConnect, 2, "");
    EXPECT_EQ(CountOf(Log(), "g_CountConnections vale 2"), 1u);
}

// Each case is a command the service leaves unanswered: a CONNECT without text, and the unknown
// commands 3 and 255.
TEST_F(LunvekServiceTest, CommandsWithoutReply) {
    const struct {
        const char* name;
        uint8_t command;
        std::string text;
    } cases[] = {
        {"CONNECT with empty text", kConnect, ""},
        {"command 3", 3, MakeRequest("mario", "pw")},
        {"command 255", 255, ""},
    };
    StartService();
    auto client = Client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client->Send(c.command, 0, c.text);
        // Receive returns nothing within 300 ms instead of throwing, so the connection is still
        // open.
        EXPECT_FALSE(client->Receive(300ms).has_value());
        // The connection goes on, and nothing stale is waiting in it.
        ExpectReply(Ask(*client, kTest, ""), kTest, 2, kTestReply);
    }
    const auto log = Log();
    // Only the empty CONNECT starts the CONNECT handling, and it stops before the XML is read. No
    // case reaches the bridge, so no trace is written.
    EXPECT_EQ(CountOf(log, "Inizio Comando CONNECT"), 1u);
    EXPECT_EQ(CountOf(log, "Prima di lettura xml"), 0u);
    EXPECT_TRUE(Trace().empty()) << "no command here may touch the bridge";
}

TEST_F(LunvekServiceTest, UnreadableRequestEndsOnlyThatConnection) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not well-formed", "<richiestaConnessioneVpn><utenteCisco>mario</utenteCisco>"},
        {"other root", "<richiesta><utenteCisco>mario</utenteCisco></richiesta>"},
        {"root in other letter case", "<RichiestaConnessioneVpn/>"},
        {"blanks only", "   "},
        {"document type declaration",
         "<!DOCTYPE r [<!ENTITY e 'x'>]><richiestaConnessioneVpn><utenteCisco>&e;</utenteCisco>"
         "</richiestaConnessioneVpn>"},
    };
    StartService();
    // The bystander's connection stays open through every case, which shows that only the sender's
    // connection is ended.
    auto bystander = Client();
    ExpectReply(Ask(*bystander, kTest, ""), kTest, 2, kTestReply);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = Client();
        client->Send(kConnect, 0, c.text);
        try {
            // Both a reply and a 5 s silence fail the case; only a throw of kind Closed passes.
            const auto reply = client->Receive(5s);
            ADD_FAILURE() << (reply ? "got a reply" : "the connection stayed open");
        } catch (const FrameClientError& e) {
            EXPECT_EQ(e.kind(), FrameClientError::Kind::Closed) << e.what();
        }
        ExpectReply(Ask(*bystander, kTest, ""), kTest, 2, kTestReply);
    }
    const auto log = Log();
    std::size_t errors = 0;
    // rfind with position 0 tests whether a line starts with the prefix. Each unreadable request
    // leaves exactly one such error line.
    for (const auto& line : log) errors += line.rfind("IdTCPServer1Execute - Errore occorso : ", 0) == 0;
    EXPECT_EQ(errors, std::size(cases));
    // None of these requests was counted or reached the bridge.
    EXPECT_EQ(CountOf(log, "g_CountConnections vale 1"), 0u);
    EXPECT_TRUE(Trace().empty());
}

TEST_F(LunvekServiceTest, RequestValuesReachTheBridgeAsWritten) {
    const struct {
        const char* name;
        std::string text;
        std::string user, password;  // as the bridge receives them (Windows-1252)
    } cases[] = {
        {"surrounding blanks kept", MakeRequest("  mario rossi ", " pw "), "  mario rossi ", " pw "},
        {"children in the other order",
         "<richiestaConnessioneVpn><passwordCisco>p</passwordCisco><utenteCisco>u</utenteCisco>"
         "</richiestaConnessioneVpn>",
         "u", "p"},
        {"password missing", "<richiestaConnessioneVpn><utenteCisco>u</utenteCisco></richiestaConnessioneVpn>",
         "u", ""},
        {"other content ignored",
         "<?xml version=\"1.0\"?><richiestaConnessioneVpn versione=\"2\"><nota>x</nota>"
         "<utenteCisco>u</utenteCisco><UtenteCisco>no</UtenteCisco><passwordCisco>p&amp;q</passwordCisco>"
         "</richiestaConnessioneVpn>",
         "u", "p&q"},
        {"Windows-1252 bytes", MakeRequest("Nicol\xF2", "caff\xE8\x80"), "Nicol\xF2", "caff\xE8\x80"},
        {"characters outside Windows-1252 replaced", MakeRequest("&#937;mega", "&#x4E2D;"), "?mega", "?"},
    };
    // connect_status=7 makes every connect fail after a single bridge call, so each case leaves
    // one connect in the trace and never waits for the VPN.
    lunvek_.SimConfig("connect_status=7\n");
    StartService();
    auto client = Client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The trace is removed before each case, so only this case's calls are read.
        std::filesystem::remove(lunvek_.TracePath());
        ExpectReply(Ask(*client, kConnect, c.text), kConnect, 1, "Autenthication Failed");
        const auto trace = Trace();
        ASSERT_EQ(CountCalls(trace, "ConnectVpnCiscoCorvanoWithTestHttps"), 1u);
        for (const auto& call : trace) {
            // After the call name and conn=, fields 2 and 3 hold user= and pwd= exactly as the
            // bridge received them.
            if (call[0] != "ConnectVpnCiscoCorvanoWithTestHttps") continue;
            ASSERT_GE(call.size(), 4u);
            EXPECT_EQ(call[2], "user=" + c.user);
            EXPECT_EQ(call[3], "pwd=" + c.password);
        }
    }
}

TEST_F(LunvekServiceTest, ConnectWaitsForTheVpnToReportItselfUp) {
    // regex_match must match the whole message, including its timestamp with milliseconds.
    const std::regex progress(
        "StartThreadCisco : \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} "
        "dentro while di attesa connessione o uscita dopo circa 10 secondi");
    const auto progressLines = [&] {
        std::size_t n = 0;
        for (const auto& line : Log()) n += std::regex_match(line, progress) ? 1 : 0;
        return n;
    };
    // The wait lasts 1500 ms in 20 ms steps.
    lunvek_.SetVpnWait("1500,20");
    StartService();
    auto client = Client();

    // Up after 12 polls: 12 sleeps, one progress line at the 10th.
    lunvek_.SimConfig("accept=u:p\npolls_before_up=12\n");
    ExpectReply(Ask(*client, kConnect, MakeRequest("u", "p")), kConnect, 2, "");
    EXPECT_EQ(progressLines(), 1u);
    const auto trace = Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), (std::vector<std::string>{"GetStatoVpn", "result=1"}));
    // 13 calls: the 12 that reported the VPN not up, plus the one that returned 1 and ended the
    // wait.
    EXPECT_EQ(CountCalls(trace, "GetStatoVpn"), 13u);

    // Never up: the wait ends after its time, and the reply says what the
    // bridge last reported instead of claiming the VPN up.
    lunvek_.SimConfig("accept=u:p\nstato=5\n");
    const auto start = std::chrono::steady_clock::now();
    // With stato=5 the bridge never reports the VPN up, so the reply is status 1 with the text for
    // the last state seen.
    ExpectReply(Ask(*client, kConnect, MakeRequest("u", "p")), kConnect, 1, "Vpn Not Connected");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The bounds bracket the 1500 ms total, so the reply comes at the deadline: neither at once
    // nor long after.
    EXPECT_GE(elapsed, 1400ms);
    EXPECT_LT(elapsed, 4500ms);
    // This count includes the one line left by the first connect.
    EXPECT_GE(progressLines(), 3u);
}

// A STOP from another client while a CONNECT waits for the VPN unloads the
// bridge that CONNECT connected: the CONNECT fails at once instead of
// reporting a VPN that is gone, and the service goes on serving.
TEST_F(LunvekServiceTest, AStopDuringAnotherClientsConnectMakesThatConnectFail) {
    auto connecting = StartWithAConnectWaitingForTheVpn();
    ASSERT_TRUE(connecting);

    auto stopping = Client();
    // The STOP is answered at once while the other CONNECT is still waiting. It takes the count
    // from 1 to 0, which unloads the bridge.
    ExpectReply(Ask(*stopping, kStop, ""), kStop, 2, "");
    const auto reply = connecting->Receive(30s);
    ASSERT_TRUE(reply) << "the CONNECT went on waiting for a VPN whose bridge is unloaded";
    // The waiting CONNECT must be answered with status 1 and exactly this text.
    ExpectReply(*reply, kConnect, 1, "VPN chiusa da un comando STOP durante l'attesa della connessione");
    const auto log = Log();
    EXPECT_EQ(CountOf(log, kUnloadLine), 1u);
    EXPECT_EQ(CountOf(log, "StartThreadCisco : vpnCiscoCorvano.dll scaricata durante l'attesa della connessione"), 1u);

    // Others are served; a new CONNECT loads the bridge again and counts 1.
    ExpectReply(Ask(*Client(), kTest, ""), kTest, 2, kTestReply);
    // Without stato=5 the VPN reports itself up, so this CONNECT succeeds after a fresh load.
    lunvek_.SimConfig("accept=u:p\n");
    ExpectReply(Ask(*Client(), kConnect, MakeRequest("u", "p")), kConnect, 2, "");
    EXPECT_EQ(CountOf(Log(), kLoadLine), 2u);
    EXPECT_TRUE(lunvek_.Running());
}

// The service's stop (SIGTERM) while a CONNECT waits for the VPN ends that
// wait at once: the process ends within seconds, not after the wait.
TEST_F(LunvekServiceTest, TheServicesStopEndsAConnectsWaitForTheVpn) {
    ASSERT_TRUE(StartWithAConnectWaitingForTheVpn());

    const auto start = std::chrono::steady_clock::now();
    // Stop sends SIGTERM and kills only after 10 s. Ending under 5 s without a kill shows that the
    // 600 s wait was cut short. TearDown then finds no process and checks only the output.
    const auto status = lunvek_.Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(lunvek_.Killed()) << "still running 10 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << lunvek_.Output();
    EXPECT_LT(took, 5s);
    EXPECT_EQ(CountOf(Log(), "StartThreadCisco : attesa della connessione interrotta per l'arresto del servizio"), 1u);
}

TEST_F(LunvekServiceTest, StopWithNothingCountedKeepsTheCountAtZero) {
    lunvek_.SimConfig("accept=u:p\n");
    StartService();
    auto client = Client();
    // With nothing counted, each STOP still disconnects (logged), but logs that it made no
    // decrement and leaves the count at 0.
    ExpectReply(Ask(*client, kStop, ""), kStop, 2, "");
    ExpectReply(Ask(*client, kStop, ""), kStop, 2, "");
    auto log = Log();
    EXPECT_EQ(CountOf(log, "Prima di DisconnectVpnCisco"), 2u);
    EXPECT_EQ(CountOf(log, "StopThreadCisco : g_CountConnections vale già 0, nessun decremento"), 2u);
    EXPECT_EQ(CountOf(log, "Decremento g_CountConnections che ora vale -1"), 0u);

    // So the next CONNECT still loads the bridge.
    ExpectReply(Ask(*client, kConnect, MakeRequest("u", "p")), kConnect, 2, "");
    log = Log();
    // One load line and one "vale 1" show the count really stayed at 0 through both STOPs.
    EXPECT_EQ(CountOf(log, kLoadLine), 1u);
    EXPECT_EQ(CountOf(log, "g_CountConnections vale 1"), 1u);
    ExpectReply(Ask(*client, kStop, ""), kStop, 2, "");
    EXPECT_EQ(CountOf(Log(), kUnloadLine), 1u);
    const auto trace = Trace();
    EXPECT_EQ(CountCalls(trace, "load"), 1u);
    EXPECT_EQ(CountCalls(trace, "unload"), 1u);
}

TEST_F(LunvekServiceTest, PortSwitchNameIgnoresLetterCase) {
    const uint16_t port = FreeTcpPort();
    // Started directly, without StartService or "/l:1", so port_ stays 0 and the client is built
    // by hand. "/P:" must work like "/p:".
    ASSERT_TRUE(lunvek_.Start({"/P:" + std::to_string(port)}, port)) << lunvek_.Output();
    FrameClient client;
    client.Connect("127.0.0.1", port, 3s);
    ExpectReply(Ask(client, kTest, ""), kTest, 2, kTestReply);
}

TEST_F(LunvekServiceTest, DailyLogSwitch) {
    // Switched on: the file of the day beside the executable.
    StartService();
    {
        auto client = Client();
        Ask(*client, kTest, "");
    }
    // The day's file exists once a TEST has been handled; WaitForLogLine then waits for its line
    // to be written.
    ASSERT_TRUE(std::filesystem::exists(LogPath()));
    EXPECT_EQ(CountOf(WaitForLogLine(LogPath(), "INVIO COMANDO TEST"), "INVIO COMANDO TEST"), 1u);
    // This stop makes the StartService below a new process on the same day.
    const auto status = lunvek_.Stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << lunvek_.Output();

    // A restart on the same day starts the day's file afresh and keeps the
    // earlier one as Lunvek<date>_HHMMSS.log, its lines intact.
    StartService();
    EXPECT_TRUE(std::filesystem::exists(LogPath()));
    // The day's file after the restart holds none of the first run's lines.
    EXPECT_EQ(CountOf(Log(), "INVIO COMANDO TEST"), 0u);
    lunvek_.Stop();
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(lunvek_.Dir())) {
        const std::string name = entry.path().filename().string();
        // Kept files are named with the day's log stem followed by "_" and end in ".log". After
        // one restart there must be exactly one, holding the first run's TEST line.
        if (name.rfind(LogPath().stem().string() + "_", 0) == 0 && entry.path().extension() == ".log")
            kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(CountOf(LogMessages(kept[0]), "INVIO COMANDO TEST"), 1u);

    // Switched off: "/l" without a value, an empty value, or a switch beyond
    // the arguments that are examined.
    const std::vector<std::vector<std::string>> off = {{"/l"}, {"/l:"}, {"/x:1", "/l:1"}};
    for (const auto& args : off) {
        SCOPED_TRACE(args.back());
        // The day's file is removed before each run, so its absence after Stop shows that this run
        // wrote no log.
        std::filesystem::remove(LogPath());
        port_ = FreeTcpPort();
        std::vector<std::string> all{"/p:" + std::to_string(port_)};
        all.insert(all.end(), args.begin(), args.end());
        ASSERT_TRUE(lunvek_.Start(all, port_)) << lunvek_.Output();
        auto client = Client();
        ExpectReply(Ask(*client, kTest, ""), kTest, 2, kTestReply);
        lunvek_.Stop();
        EXPECT_FALSE(std::filesystem::exists(LogPath()));
    }
}

TEST_F(LunvekServiceTest, PauseAndHangupKeepServingAndTermStopsWithClientsConnected) {
    StartService();
    auto client = Client();
    // After each signal and a 100 ms pause, a TEST on the same open connection must still be
    // answered.
    lunvek_.Signal(SIGUSR1);
    std::this_thread::sleep_for(100ms);
    ExpectReply(Ask(*client, kTest, ""), kTest, 2, kTestReply);
    lunvek_.Signal(SIGUSR2);
    std::this_thread::sleep_for(100ms);
    ExpectReply(Ask(*client, kTest, ""), kTest, 2, kTestReply);
    // SIGHUP (the gateway's backup) changes nothing here.
    lunvek_.Signal(SIGHUP);
    std::this_thread::sleep_for(100ms);
    ExpectReply(Ask(*client, kTest, ""), kTest, 2, kTestReply);

    const auto start = std::chrono::steady_clock::now();
    // The client is still connected, yet Stop must end the service within 5 s, without a kill and
    // with exit code 0.
    const auto status = lunvek_.Stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(lunvek_.Killed());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << lunvek_.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(LunvekServiceTest, PortInUseEndsTheStartWithAMessage) {
    StartService();
    LunvekInstallation second;
    // A second installation started on the taken port must end by itself with exit code 1 and a
    // message. Run gives -1 if it has not ended within 10 s.
    EXPECT_EQ(second.Run({"/p:" + std::to_string(port_)}), 1);
    EXPECT_NE(second.Output().find("Lunvek: start failed"), std::string::npos) << second.Output();
}

TEST_F(LunvekServiceTest, InstallWritesTheUnitAndUninstallRemovesIt) {
    const auto units = lunvek_.Dir() / "units";
    std::filesystem::create_directories(units);
    // "--unit-dir" writes the unit into the test's directory. "/INSTALL" in capitals and
    // "/uninstall" in small letters are both accepted.
    ASSERT_EQ(lunvek_.Run({"/INSTALL", "--unit-dir", units.string()}), 0) << lunvek_.Output();
    const auto unit = units / "ServiceLunvek.service";
    const std::string text = ReadFile(unit);
    EXPECT_NE(text.find("Description=Corvano Lunvek\n"), std::string::npos) << text;
    const auto exe = std::filesystem::canonical(lunvek_.Executable()).string();
    // No port was passed to the install, so ExecStart carries the canonical executable path and
    // /p:1525.
    EXPECT_NE(text.find("ExecStart=" + exe + " /p:1525\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Requires="), std::string::npos) << text;
    EXPECT_NE(text.find("After=network-online.target\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WorkingDirectory=" + std::filesystem::path(exe).parent_path().string() + "\n"),
              std::string::npos)
        << text;

    ASSERT_EQ(lunvek_.Run({"/uninstall", "--unit-dir", units.string()}), 0) << lunvek_.Output();
    EXPECT_FALSE(std::filesystem::exists(unit));
    // A second uninstall still exits 0, and its output says the service was not installed.
    EXPECT_EQ(lunvek_.Run({"/uninstall", "--unit-dir", units.string()}), 0);
    EXPECT_NE(lunvek_.Output().find("ServiceLunvek was not installed"), std::string::npos);
}

}  // namespace
}  // namespace corvano::test
