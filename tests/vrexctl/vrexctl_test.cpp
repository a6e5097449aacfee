// The built vrexctl binary against a small frame server run by the test.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/include/corvano_client.h"
#include "common/frame.h"
#include "common/text_encoding.h"
#include "gateway/store/cripta.h"
#include "platform/tcp_server.h"
#include "tests/support/temp_dir.h"

namespace corvano {
namespace {

using namespace std::string_literals;

// Runs the built vrexctl binary as a child process against TinyFrameServer, a loopback frame
// server whose answers follow the Behaviour set before each run. The server records every request
// frame under a mutex, so each test compares what reached the wire with the tool's exit code,
// standard output and standard error, which are captured to files in a temporary directory. The
// tests cover command codes and texts, Windows-1252 conversion, timeouts and wait limits, exit
// codes, help, JSON output, credential scrambling, and the escaping of control bytes before they
// reach a terminal. A test's behaviour is changed only between runs of the tool.
enum class Behaviour {
    Echo, Status3, Status1, Silent, Close, Garbage, EchoAfter11s, Hostile, AlwaysReady, ReadyButPending,
    Lunvek,           // answers as the VPN service does
    OtherCommand,     // answers every command as if it were CHECK
    Trickle,          // answers TEST, one byte every 200 ms
    GetTrickles,      // SEND and CHECK answered at once, GET one byte every 100 ms
};

// The identifier returned as the reply to a SEND by the behaviours that act out a search, and used
// as the id in kHostileResult.
constexpr const char* kFakeId = "{11111111-2222-3333-4444-555555555555}";
// Bytes that would retitle the window, move the cursor back and clear the
// screen if a terminal got them: ESC sequences, BEL, CR, and C1 controls (the
// bytes Windows-1252 leaves undefined read as U+0081, U+009D; a reference
// &#155; is U+009B, the one-byte CSI).
const std::string kHostile = "\x1b]0;owned\x07\rX\x81\x9d\x1b[2J";
// A GET reply whose every text carries those XML allows: CR, the C1 bytes
// and references (an ESC or BEL would make the reply malformed).
const std::string kHostileXml = "\rX\x81\x9d&#155;[2J";
// The Esito holds an escaped inner document, so "&amp;#155;" turns into a character reference only
// when that inner text is parsed again, after the XML parser has already decoded the outer text.
const std::string kHostileResult =
    "<Ricerche><Fast><Ricerca id=\""s + kFakeId + "\" stato=\"1\"><TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"" +
    kHostileXml + "\"/><Esito stato=\"1\">&lt;r&gt;" + kHostileXml + "&amp;#155;&lt;/r&gt;</Esito></Ricerca></Fast></Ricerche>";
// 31 bytes long, which is where "31 bytes of text" in the TEST round trip comes from.
const std::string kTestAnswer = "RISPOSTA AL TEST DI CONNESSIONE";

// Records every frame it receives and answers as told; Echo replies status 2
// with the received text.
class TinyFrameServer {
public:
    // Binds to loopback only; the handler runs once for each connection and answers at most one
    // request.
    TinyFrameServer() {
        server_.SetBindAddress("127.0.0.1");
        server_.SetHandler([this](TcpConnection& c) {
            TCommandRecordFull r;
            // When no complete request frame arrives, nothing is recorded and nothing is answered.
            if (!ReceiveTurn(c, r, false)) return;
            {
                // Recorded before answering, so a test reading Received() after the tool exits
                // sees the request even when the behaviour never replies.
                std::lock_guard lock(mutex_);
                received_.push_back(r);
            }
            switch (behaviour_.load()) {
                case Behaviour::Echo:
                    // TEST (4) is answered as the gateway does; the rest echoed.
                    Write_CommandRecord(c, 2, r.bCommand, r.bCommand == 4 ? kTestAnswer : r.szText);
                    break;
                case Behaviour::Lunvek:
                    // For the VPN service, command 0 is its TEST, so only that one gets the test
                    // answer.
                    Write_CommandRecord(c, 2, r.bCommand, r.bCommand == 0 ? kTestAnswer : "");
                    break;
                // Replies with command code 1 whatever was asked, so every command but CHECK gets
                // a reply that does not match it.
                case Behaviour::OtherCommand: Write_CommandRecord(c, 2, 1, r.bCommand == 4 ? kTestAnswer : ""); break;
                // The 41-byte frame ("37\r\n", 6 header bytes, 31 text bytes) at 200 ms a byte
                // takes about 8 s to send.
                case Behaviour::Trickle: Trickle(c, 200, Frame(r.bCommand, 2, kTestAnswer)); break;
                case Behaviour::GetTrickles:
                    if (r.bCommand == 2) {
                        // kHostileResult at 100 ms a byte takes far longer than the 2 s wait limit
                        // used with this behaviour.
                        Trickle(c, 100, Frame(2, 2, kHostileResult));
                    } else {
                        // A SEND gets the fake identifier; a CHECK gets status 2 with empty text,
                        // which the tool takes as ready.
                        Write_CommandRecord(c, 2, r.bCommand, r.bCommand == 0 ? kFakeId : "");
                    }
                    break;
                case Behaviour::Status3: Write_CommandRecord(c, 3, r.bCommand, ""); break;
                case Behaviour::Status1:
                    Write_CommandRecord(c, 1, r.bCommand, "<xml>Id di elaborazione non presente</xml>");
                    break;
                // The request is recorded but never answered, so the tool runs into its timeout.
                case Behaviour::Silent: break;
                case Behaviour::Close: c.Close(); break;
                // The length line is not a number, so the reply is malformed.
                case Behaviour::Garbage: c.Write("abc\r\n"); break;
                case Behaviour::Hostile: Write_CommandRecord(c, 2, r.bCommand, kHostile); break;
                case Behaviour::AlwaysReady:
                case Behaviour::ReadyButPending:
                    if (r.bCommand == 0) {
                        Write_CommandRecord(c, 2, 0, kFakeId);
                    } else if (r.bCommand == 2) {
                        // Both ready behaviours answer SEND and CHECK alike; only the GET reply
                        // tells them apart: a result, or status 3 although CHECK said ready.
                        if (behaviour_.load() == Behaviour::AlwaysReady)
                            Write_CommandRecord(c, 2, 2, kHostileResult);
                        else
                            Write_CommandRecord(c, 3, 2, "");
                    } else {
                        Write_CommandRecord(c, 2, r.bCommand, "");
                    }
                    break;
                case Behaviour::EchoAfter11s:
                    // Longer than the 10 s that other commands wait for, so only a longer default
                    // wait gets this reply.
                    std::this_thread::sleep_for(std::chrono::seconds(11));
                    Write_CommandRecord(c, 2, r.bCommand, r.szText);
                    break;
            }
        });
        server_.Activate();
    }
    // Set before any member is destroyed, so a Trickle loop still running stops at its next byte.
    ~TinyFrameServer() { stopping_ = true; }
    uint16_t Port() const { return server_.Port(); }
    void Set(Behaviour b) { behaviour_ = b; }
    // Returns a copy taken under the lock, so the caller can read it while handlers keep
    // appending.
    std::vector<TCommandRecordFull> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    // Builds a reply by hand: the decimal length of what follows the line end (6 header bytes plus
    // the text), CRLF, the command byte, the status byte, then the text length in four bytes.
    static std::string Frame(uint8_t command, uint8_t status, const std::string& text) {
        std::string f = std::to_string(6 + text.size()) + "\r\n";
        f += static_cast<char>(command);
        f += static_cast<char>(status);
        // Lowest byte first: a text length of 31 gives the bytes 0x1F, 0, 0, 0.
        for (int k = 0; k < 4; ++k) f += static_cast<char>((text.size() >> (8 * k)) & 0xFF);
        return f + text;
    }
    // Writes the bytes one at a time, pause apart, until written or the client has gone.
    void Trickle(TcpConnection& c, int pauseMs, const std::string& bytes) {
        try {
            // stopping_ is checked before every byte, so the destructor can cut the trickle short.
            for (std::size_t i = 0; i < bytes.size() && !stopping_; ++i) {
                c.Write(std::string_view(bytes).substr(i, 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
        } catch (const TcpError&) {
        }
    }
    std::atomic<bool> stopping_{false};
    std::atomic<Behaviour> behaviour_{Behaviour::Echo};
    std::mutex mutex_;
    std::vector<TCommandRecordFull> received_;
    TcpServer server_;  // last: stopped before the members its handler uses go
};

// What one run of the tool left behind: its exit status and both captured outputs.
struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Wraps an argument in single quotes for the shell; each quote inside becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string Quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? "'\\''"s : std::string(1, c);
    return q + "'";
}

class VrexctlTest : public ::testing::Test {
protected:
    // Runs the tool through the shell and waits for it; stdin comes from /dev/null so the tool
    // never waits on the terminal, and both outputs are read back from files in dir_.
    ToolRun Vrexctl(const std::vector<std::string>& args) {
        std::string cmd = Quoted(VREXCTL_PATH);
        for (const auto& a : args) cmd += " " + Quoted(a);
        cmd += " >" + Quoted((dir_ / "out").string()) + " 2>" + Quoted((dir_ / "err").string()) + " </dev/null";
        const int status = std::system(cmd.c_str());
        // False when the tool was killed by a signal; WEXITSTATUS then means nothing, and the
        // failure recorded here says so.
        EXPECT_TRUE(WIFEXITED(status)) << cmd;
        return {WEXITSTATUS(status), test::ReadFile(dir_ / "out"), test::ReadFile(dir_ / "err")};
    }
    std::string Port() const { return std::to_string(server_.Port()); }

    test::TempDir dir_;
    TinyFrameServer server_;
};

// TEST goes out as command 4 with empty text, and the reply is shown after its status line.
TEST_F(VrexctlTest, TestCommandRoundTrip) {
    const ToolRun r = Vrexctl({"--port", Port(), "test"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "status 2, 31 bytes of text\nRISPOSTA AL TEST DI CONNESSIONE\n");
    const auto got = server_.Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bCommand, 4);
    EXPECT_EQ(got[0].szText, "");
}

// Lunvek answers a CONNECT only after the bridge's connect and its wait for
// the VPN (often more than the 10 s other commands wait): vpn-connect's
// default wait outlasts that.
TEST_F(VrexctlTest, VpnConnectWaitsLongerThanTheServicesConnectByDefault) {
    // No --timeout is given, so the tool's default wait for vpn-connect must outlast the 11 s
    // delay.
    server_.Set(Behaviour::EchoAfter11s);
    const ToolRun r = Vrexctl({"--port", Port(), "vpn-connect", "mario", "pw"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(server_.Received().at(0).bCommand, 1);
    EXPECT_NE(test::ReadFile(dir_ / "out").find("status 2"), std::string::npos);
}

TEST_F(VrexctlTest, SendCarriesFileBytesUnchanged) {
    // 70000 bytes cycling through all 256 values: the length needs more than two bytes, and every
    // byte value has to pass through unchanged.
    const std::string big = [] {
        std::string s;
        for (int i = 0; i < 70000; ++i) s.push_back(static_cast<char>(i % 256));
        return s;
    }();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"CR, LF and NUL", "<a>\r\n\0b\n\r\0</a>"s},
        {"above 65535 bytes", big},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = server_.Received().size();
        test::WriteFile(dir_ / "in", c.bytes);
        // --out writes the reply text to a file, while stdout still opens with the status line.
        const ToolRun r = Vrexctl({"--port", Port(), "--out", (dir_ / "reply").string(), "send", (dir_ / "in").string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Only the first line, the status line, is compared; the reply itself is compared through
        // the file.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "status 2, " + std::to_string(c.bytes.size()) + " bytes of text");
        EXPECT_EQ(test::ReadFile(dir_ / "reply"), c.bytes);
        const auto got = server_.Received();
        ASSERT_EQ(got.size(), before + 1);
        EXPECT_EQ(got.back().bCommand, 0);
        EXPECT_EQ(got.back().szText, c.bytes);
    }
}

TEST_F(VrexctlTest, CommandCodesAndTexts) {
    const struct {
        std::vector<std::string> args;
        uint8_t code;
        std::string text;  // as it reaches the service
        int exitCode = 0;
    } cases[] = {
        {{"test"}, 4, ""},
        {{"check", "{ID}"}, 1, "{ID}"},
        {{"get", "{ID}"}, 2, "{ID}", 5},  // the echo, "{ID}", is no GET result
        {{"delete", "x:{ID};città:{ID2}"}, 3, "x:{ID};citt\xE0:{ID2}"},  // Windows-1252 on the wire
        {{"vpn", "test"}, 0, ""},
        {{"vpn", "stop"}, 2, ""},
        {{"vpn-stop"}, 2, ""},  // the older spelling
        {{"vpn", "connect", " mario&<rossi> ", "pa\"ss'è"}, 1,
         "<richiestaConnessioneVpn><utenteCisco> mario&amp;&lt;rossi&gt; </utenteCisco>"
         "<passwordCisco>pa&quot;ss&apos;&#232;</passwordCisco></richiestaConnessioneVpn>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""s));
        // Any command starting with "vpn" is answered as the VPN service would, which covers
        // "vpn-stop" as well.
        server_.Set(c.args[0].starts_with("vpn") ? Behaviour::Lunvek : Behaviour::Echo);
        std::vector<std::string> args = {"--port", Port()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = Vrexctl(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const auto got = server_.Received();
        ASSERT_FALSE(got.empty());
        // The last record is the one this run sent; the records of earlier runs stay in the list.
        EXPECT_EQ(got.back().bCommand, c.code);
        EXPECT_EQ(got.back().szText, c.text);
    }
}

TEST_F(VrexctlTest, ReplyTextIsShownConvertedFromWindows1252) {
    // Eight bytes in Windows-1252; the echo is counted in bytes, but shown converted.
    test::WriteFile(dir_ / "in", "perch\xE8 \x80");
    const ToolRun r = Vrexctl({"--port", Port(), "send", (dir_ / "in").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "status 2, 8 bytes of text\nperchè €\n");
}

// A reply with a status S other than 2 exits with 10+S: 13 for status 3 and 11 for status 1; no
// reply, a closed connection and a malformed reply have their own codes.
TEST_F(VrexctlTest, OutcomesAndExitCodes) {
    const struct {
        const char* name;
        Behaviour behaviour;
        int exitCode;
        const char* message;  // expected in stdout or stderr
    } cases[] = {
        {"still pending", Behaviour::Status3, 13, "status 3, 0 bytes of text"},
        {"not present", Behaviour::Status1, 11, "<xml>Id di elaborazione non presente</xml>"},
        {"no reply", Behaviour::Silent, 3, "no reply within 1 s"},
        {"closed", Behaviour::Close, 4, "closed the connection without replying"},
        {"non-numeric length line", Behaviour::Garbage, 5, "malformed reply: 'abc' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.Set(c.behaviour);
        // --timeout 1 keeps the silent case to about a second.
        const ToolRun r = Vrexctl({"--port", Port(), "--timeout", "1", "check", "{ID}"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    }
}

TEST_F(VrexctlTest, ConnectionRefused) {
    // A port that was free a moment ago.
    TcpServer probe;
    probe.SetBindAddress("127.0.0.1");
    probe.SetHandler([](TcpConnection&) {});
    probe.Activate();
    const std::string port = std::to_string(probe.Port());
    // Once the probe has stopped, nothing listens on the port, so connecting is refused and the
    // tool exits with 2.
    probe.Stop();
    const ToolRun r = Vrexctl({"--port", port, "vpn-test"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("connection refused by 127.0.0.1:" + port), std::string::npos) << r.err;
}

TEST_F(VrexctlTest, CommandLineErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"nonsense"},
        {"check"},
        {"check", "a", "b"},
        {"--port", "70000", "test"},
        {"--timeout", "abc", "test"},
        {"--bogus", "test"},
        {"send", "/nonexistent/file"},
        {"check", "{ID}", "--wait"},
        {"send", "/dev/null", "--wait", "--out", "x"},
        {"send", "/dev/null", "--wait-limit", "0"},
    };
    // Every error here is a command-line error: exit code 1 and a message on stderr.
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        std::vector<std::string> withPort = {"--port", Port()};
        withPort.insert(withPort.end(), args.begin(), args.end());
        // The empty case runs without --port as well, so the tool gets no arguments at all.
        const ToolRun r = Vrexctl(args.empty() ? args : withPort);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    // None of them reached the server: the checks come before connecting.
    EXPECT_TRUE(server_.Received().empty());
}

// The gateway deletes a result once GET has handed it over: vrexctl must not
// drop it, and must not send what is not a file.
TEST_F(VrexctlTest, ACollectedResultIsNeverLostAndOnlyFilesAreSent) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {"--out in a folder that does not exist", {"get", "{ID}", "--out", (dir_ / "none" / "f").string()},
         "cannot write"},
        {"--out naming a folder", {"get", "{ID}", "--out", dir_.path().string()}, "it is a directory"},
        {"send of a folder", {"send", dir_.path().string()}, "is a directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--port", Port()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = Vrexctl(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    // Refused before connecting: the gateway was asked nothing, so it still holds the result.
    EXPECT_TRUE(server_.Received().empty());

    // A write that fails once the reply has come (a full disk): the reply
    // goes to standard output all the same, and the exit code says it failed.
    const std::string result = "<Ricerche><Fast><Ricerca id=\"{ID}\"><Esito stato=\"1\">FORLI</Esito></Ricerca></Fast></Ricerche>";
    // With Echo, the text given as the identifier comes back as the GET reply; /dev/full fails
    // every write for lack of space.
    const ToolRun full = Vrexctl({"--port", Port(), "get", result, "--out", "/dev/full"});
    EXPECT_EQ(full.exitCode, 1) << full.err;
    EXPECT_NE(full.err.find("cannot write '/dev/full'"), std::string::npos) << full.err;
    // The reply is still on stdout, so the result the gateway handed over is not lost.
    EXPECT_NE(full.out.find(result), std::string::npos) << full.out;
}

TEST_F(VrexctlTest, OptionsMayFollowTheCommand) {
    const ToolRun r = Vrexctl({"test", "--port", Port()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // "--" ends the options: an argument may then start with "-".
    const ToolRun d = Vrexctl({"--port", Port(), "delete", "--", "-x:{ID}"});
    EXPECT_EQ(d.exitCode, 0) << d.err;
    const auto got = server_.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].bCommand, 3);
    EXPECT_EQ(got[1].szText, "-x:{ID}");
}

TEST_F(VrexctlTest, LookupMessagesForPeople) {
    const struct {
        Behaviour behaviour;
        const char* message;
    } cases[] = {
        {Behaviour::Status1, "not found: the gateway holds nothing for {ID}"},
        {Behaviour::Status3, "still pending: the searches of {ID} are queued or running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        server_.Set(c.behaviour);
        // Both commands that ask about an identifier turn status 1 and status 3 into the same
        // messages for people.
        for (const char* command : {"check", "get"}) {
            const ToolRun r = Vrexctl({"--port", Port(), command, "{ID}"});
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

// The server echoes the text of a GET, so the "identifier" given on the
// command line comes back as the reply document.
TEST_F(VrexctlTest, GetEsitoShowsEachResultReadably) {
    // Only the Esito state and text change from case to case; the rest of the result document is
    // fixed.
    const std::string head = "<Ricerche><Fast><Ricerca id=\"{ID}\" stato=\"1\"><TipoRicerca tipo=\"T\"/>"
                             "<Targa tipo=\"A\" numero=\"AB123CD\"/><Esito stato=\"";
    const std::string tail = "</Esito></Ricerca></Fast></Ricerche>";
    const struct {
        const char* name;
        std::string esito;  // stato, then the escaped text
        std::string shown;
    } cases[] = {
        {"result document, indented",
         "1\">&lt;?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?&gt;&lt;r&gt;&lt;a&gt;x&lt;/a&gt;&lt;/r&gt;",
         "Fast search, TipoRicerca T, Targa A AB123CD: Esito 1 (done)\n<r>\n  <a>x</a>\n</r>\n"},
        {"UTF-8 bytes of a re-serialized answer shown as the letters they encode",
         "1\">&lt;r&gt;perch\u00C3\u00A8&lt;/r&gt;", "Esito 1 (done)\n<r>perch\u00E8</r>\n"},
        {"ISO-8859-1 form: letters as themselves, others as references",
         "1\">&lt;?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?&gt;"
         "&lt;r&gt;NICOL\u00D2 &amp;#8364;&lt;/r&gt;",
         "Esito 1 (done)\n<r>NICOL\u00D2 \u20AC</r>\n"},
        {"error form", "2\">&lt;![CDATA[-2 - Impossibile connettersi]]&gt;",
         "Esito 2 (failed)\n  code -2: Impossibile connettersi\n"},
        {"code text of a VPN password change", "1\">0", "Esito 1 (done)\n0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With Echo, the document given as the identifier is returned as the GET reply, and
        // --esito renders it.
        const ToolRun r = Vrexctl({"--port", Port(), "get", head + c.esito + tail, "--esito"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    }
}

TEST_F(VrexctlTest, JsonOutput) {
    // The quote and the backslash in the identifier have to be escaped in the JSON text, as \" and
    // \\.
    const ToolRun check = Vrexctl({"--json", "--port", Port(), "check", "{ID}\"\\"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.out, "{\"command\":\"check\",\"code\":1,\"status\":2,\"text\":\"{ID}\\\"\\\\\"}\n");

    const ToolRun get = Vrexctl({"--json", "--port", Port(), "get",
                                 "<Ricerche><Slow><Ricerca id=\"{ID}\" stato=\"1\"><Esito stato=\"2\">"
                                 "&lt;![CDATA[0 - ]]&gt;</Esito></Ricerca></Slow></Ricerche>"});
    EXPECT_EQ(get.exitCode, 0) << get.err;
    // The GET result is broken down into fields; an empty error message after code 0 stays an
    // empty string.
    for (const char* field : {"\"results\":[{\"list\":\"Slow\",\"id\":\"{ID}\",\"stato\":\"1\"",
                              "\"esito_stato\":\"2\"", "\"error_code\":0,\"error_message\":\"\""}) {
        EXPECT_NE(get.out.find(field), std::string::npos) << field << "\n" << get.out;
    }

    // A status-1 reply is still written out in full as JSON, and the exit code is 11 as in plain
    // output.
    server_.Set(Behaviour::Status1);
    const ToolRun missing = Vrexctl({"--json", "--port", Port(), "get", "{ID}"});
    EXPECT_EQ(missing.exitCode, 11);
    EXPECT_EQ(missing.out,
              "{\"command\":\"get\",\"code\":2,\"status\":1,\"text\":\"<xml>Id di elaborazione non presente</xml>\"}\n");
}

TEST_F(VrexctlTest, HelpNamesEveryCommandAndExitCode) {
    const ToolRun r = Vrexctl({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* word : {"test", "send FILE", "check ID", "get ID", "delete TEXT", "vpn test",
                             "vpn connect USER PASSWORD", "vpn stop", "--host", "--port", "--timeout", "--wait",
                             "--wait-limit", "--esito", "--json", "1518",
                             "1525", "Exit codes", "10+S"}) {
        // "10+S" is the rule for status exit codes, which gives 11 and 13.
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace corvano

namespace corvano {
namespace {

// The stored form that `vrexctl scramble` prints is what the gateway decodes
// from "VrexWsService.ini" back into the clear credential.
TEST_F(VrexctlTest, ScrambleOutputDecodesToTheClearText) {
    // Plain ASCII, the separators of an ini line, UTF-8 text and a 40-character value.
    for (const std::string& clear : std::vector<std::string>{"SYSDBA", "p@ss;w=rd#1", "caf\xC3\xA8", std::string(40, 'x')}) {
        const ToolRun run = Vrexctl({"scramble", clear});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_FALSE(run.out.empty());
        // Drops the newline the tool ends its output with.
        const std::string stored = run.out.substr(0, run.out.size() - 1);
        // The decrypted credential is Windows-1252, so it is converted back to UTF-8 before the
        // comparison.
        EXPECT_EQ(Win1252ToUtf8(DecryptCredential(stored)), clear);
        // The stored form contains no byte that would end or split a line in the ini file.
        EXPECT_EQ(stored.find_first_of(";#=\r\n "), std::string::npos) << stored;
    }
}

}  // namespace
}  // namespace corvano

namespace corvano {
namespace {

// No byte a terminal acts on: ESC, BEL, CR, other C0 but LF and TAB, C1.
void ExpectTerminalSafe(const std::string& text, const std::string& what) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Any C0 control but LF and TAB, and DEL, fails the check.
        EXPECT_FALSE((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) << what << ": byte " << int(b) << " at " << i
                                                                         << " in\n" << text;
        // In UTF-8 a C1 control is 0xC2 followed by a byte from 0x80 to 0x9F, so a byte below 0xA0
        // after 0xC2 means a C1 control got through.
        if (b == 0xC2 && i + 1 < text.size()) {
            EXPECT_GE(static_cast<unsigned char>(text[i + 1]), 0xA0) << what << ": a C1 control at " << i;
        }
    }
}

TEST_F(VrexctlTest, ControlCharactersOfTheServiceNeverReachTheTerminal) {
    test::WriteFile(dir_ / "doc.xml", "<Ricerche/>");
    const struct {
        Behaviour behaviour;
        std::vector<std::string> args;
    } cases[] = {
        {Behaviour::Hostile, {"test"}},
        {Behaviour::Hostile, {"check", "{ID}"}},
        {Behaviour::Hostile, {"vpn", "test"}},
        {Behaviour::Hostile, {"send", (dir_ / "doc.xml").string(), "--wait"}},
        {Behaviour::Hostile, {"--json", "test"}},
        {Behaviour::AlwaysReady, {"get", "{ID}", "--esito"}},
        {Behaviour::AlwaysReady, {"--json", "get", "{ID}"}},
        {Behaviour::AlwaysReady, {"send", (dir_ / "doc.xml").string(), "--wait", "--wait-limit", "1"}},
        {Behaviour::AlwaysReady, {"--json", "send", (dir_ / "doc.xml").string(), "--wait", "--wait-limit", "1"}},
    };
    for (const auto& c : cases) {
        // Hostile sends raw control bytes in the reply text; AlwaysReady puts them in a GET
        // result, where the tool has to parse and render them first.
        server_.Set(c.behaviour);
        std::vector<std::string> args = {"--port", Port()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = Vrexctl(args);
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        ExpectTerminalSafe(r.out, what + "(stdout)");
        ExpectTerminalSafe(r.err, what + "(stderr)");
        // Shown escaped, not dropped.
        const std::string all = r.out + r.err;
        if (c.behaviour == Behaviour::Hostile) {
            EXPECT_TRUE(all.find("\\x1b]0;owned") != std::string::npos || all.find("\\u001b]0;owned") != std::string::npos)
                << what << "\n" << all;
        } else {
            // The reference &#155; decodes to U+009B and must show up as an escape.
            EXPECT_NE(all.find("\\u009b[2J"), std::string::npos) << what << "\n" << all;
        }
    }
}

TEST_F(VrexctlTest, StatusPageTextIsShownEscaped) {
    const std::string body = "{\"service\":\"A\\u001b]0;owned\\u0007\\u009b2J\\r\"}";
    TcpServer http;
    http.SetBindAddress("127.0.0.1");
    http.SetHandler([&](TcpConnection& c) {
        // Reads request lines until the empty line that ends the header, then answers and closes
        // the connection.
        if (!c.WaitForData(5000)) return;
        while (!c.ReadLine(std::chrono::seconds(5), 8192).empty()) {
        }
        c.Write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
        c.Close();
    });
    http.Activate();
    const ToolRun r = Vrexctl({"--port", std::to_string(http.Port()), "status"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectTerminalSafe(r.out + r.err, "status");
    EXPECT_NE(r.out.find("A\\x1b]0;owned\\x07\\u009b2J\\x0d"), std::string::npos) << r.out;
}

// A gateway whose CHECK always answers "ready", with a result behind every
// GET or with none: --wait-limit ends the wait all the same, and without a
// result the wait pauses between its rounds.
TEST_F(VrexctlTest, WaitLimitHoldsWhenCheckKeepsAnsweringReady) {
    test::WriteFile(dir_ / "doc.xml", "<Ricerche/>");
    for (const Behaviour b : {Behaviour::AlwaysReady, Behaviour::ReadyButPending}) {
        server_.Set(b);
        const std::size_t before = server_.Received().size();
        const auto start = std::chrono::steady_clock::now();
        const ToolRun r = Vrexctl({"--port", Port(), "send", (dir_ / "doc.xml").string(), "--wait", "--wait-limit", "1"});
        // Well under 8 s, although CHECK never says anything but ready.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_EQ(r.exitCode, 6) << r.err;
        EXPECT_NE(r.err.find("wait limit of 1 s passed"), std::string::npos) << r.err;
        if (b == Behaviour::ReadyButPending) {
            // Fewer than 12 requests in a 1 s limit: without pauses the CHECK and GET rounds would
            // come far faster.
            EXPECT_LT(server_.Received().size() - before, 12u) << "no pause between CHECKs";
        }
    }
}

TEST_F(VrexctlTest, VersionNamesTheClientLibrary) {
    const ToolRun r = Vrexctl({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("vrexctl "), std::string::npos);
    // CORVANO_CLIENT_VERSION is a string literal, so it joins the text next to it at compile time.
    EXPECT_NE(r.out.find(", client library " CORVANO_CLIENT_VERSION), std::string::npos) << r.out;
}

}  // namespace
}  // namespace corvano

namespace corvano {
namespace {

// A reply that is not the one the command has is a wrong reply (exit code
// 5), shown all the same; the right one is exit code 0.
TEST_F(VrexctlTest, WrongRepliesExitWithCodeFive) {
    const struct {
        Behaviour behaviour;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {Behaviour::Echo, {"test"}, 0},
        {Behaviour::OtherCommand, {"test"}, 5},
        {Behaviour::Hostile, {"test"}, 5},
        {Behaviour::Lunvek, {"vpn", "test"}, 0},
        {Behaviour::Echo, {"vpn", "test"}, 5},
        {Behaviour::OtherCommand, {"vpn", "stop"}, 5},
        {Behaviour::OtherCommand, {"get", "{ID}"}, 5},
        {Behaviour::Echo, {"check", "{ID}"}, 0},
    };
    for (const auto& c : cases) {
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        SCOPED_TRACE(what);
        server_.Set(c.behaviour);
        std::vector<std::string> args = {"--port", Port()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = Vrexctl(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        // The reply is shown on stdout even when the exit code marks it as wrong.
        EXPECT_NE(r.out.find("status 2"), std::string::npos) << r.out;
        if (c.exitCode == 5) {
            EXPECT_NE(r.err.find("wrong reply"), std::string::npos) << r.err;
        }
    }
}

TEST_F(VrexctlTest, EachCommandHasItsOwnHelp) {
    const struct {
        std::vector<std::string> args;
        const char* usage;
        const char* words;
    } cases[] = {
        {{"check", "--help"}, "Usage: vrexctl [OPTIONS] check ID\n", "CHECK (1)"},
        {{"--help", "get"}, "Usage: vrexctl [OPTIONS] get ID\n", "GET (2)"},
        {{"send", "-h"}, "Usage: vrexctl [OPTIONS] send FILE\n", "--wait-limit"},
        {{"vpn", "connect", "--help"}, "Usage: vrexctl [OPTIONS] vpn connect USER PASSWORD\n", "90 s"},
        {{"vpn-stop", "--help"}, "Usage: vrexctl [OPTIONS] vpn stop\n", "STOP (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        const ToolRun r = Vrexctl(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // rfind from position 0 checks only for a prefix: the output has to open with the usage
        // line.
        EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
        EXPECT_NE(r.out.find(c.words), std::string::npos) << r.out;
        // The global help lists the commands; help for a single command must not.
        EXPECT_EQ(r.out.find("Commands:"), std::string::npos) << "the global help instead:\n" << r.out;
    }
    // An unknown command with --help is a command-line error, and nothing is sent.
    const ToolRun unknown = Vrexctl({"nonsense", "--help"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(server_.Received().empty());
}

// --timeout bounds each whole reply and --wait-limit the whole wait, however
// slowly the service sends its bytes.
TEST_F(VrexctlTest, TimeOutsHoldAgainstATricklingService) {
    const auto start = std::chrono::steady_clock::now();
    server_.Set(Behaviour::Trickle);
    // The whole trickled reply would take about 8 s, but --timeout 1 bounds the whole reply, not
    // the gap between bytes.
    const ToolRun t = Vrexctl({"--port", Port(), "--timeout", "1", "test"});
    EXPECT_EQ(t.exitCode, 3) << t.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    test::WriteFile(dir_ / "doc.xml", "<Ricerche/>");
    server_.Set(Behaviour::GetTrickles);
    const auto waitStart = std::chrono::steady_clock::now();
    // --timeout 30 could not stop the trickled GET; only the 2 s wait limit ends the wait, with
    // exit code 6.
    const ToolRun w = Vrexctl({"--port", Port(), "--timeout", "30", "send", (dir_ / "doc.xml").string(), "--wait",
                               "--wait-limit", "2"});
    EXPECT_EQ(w.exitCode, 6) << w.err;
    EXPECT_LT(std::chrono::steady_clock::now() - waitStart, std::chrono::seconds(6));
    EXPECT_NE(w.err.find("GET reply"), std::string::npos) << w.err;
}

}  // namespace
}  // namespace corvano
