// The C interface against a gateway that misbehaves: a small frame server
// run by the test answers each command as the case says. Every answer ends
// in a documented status code, and the wait's deadline holds whatever comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/include/corvano_client.h"
#include "client/src/frame_codec.h"
#include "common/frame.h"
#include "platform/tcp_server.h"

namespace corvano {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr const char* kFakeId = "{11111111-2222-3333-4444-555555555555}";

// Answers each received frame with the bytes the script returns for it
// ("" writes nothing; "close" closes the connection).
class ScriptedGateway {
public:
    using Script = std::function<std::string(const TCommandRecordFull&)>;
    explicit ScriptedGateway(Script script) : script_(std::move(script)) {
        server_.SetBindAddress("127.0.0.1");
        server_.SetHandler([this](TcpConnection& c) {
            TCommandRecordFull r;
            if (!ReceiveTurn(c, r, false)) return;
            ++received_;
            const std::string out = script_(r);
            if (out == "close") {
                c.Close();
            } else if (!out.empty()) {
                c.Write(out);
            }
        });
        server_.Activate();
    }
    int Port() const { return server_.Port(); }
    int Received() const { return received_; }

private:
    Script script_;
    std::atomic<int> received_{0};
    TcpServer server_;  // last: stopped before what its handler uses
};

std::string Answer(uint8_t cmd, uint8_t status, std::string_view text) {
    return client::EncodeFrame(cmd, status, text);
}

struct Handle {
    explicit Handle(int port, int readMs = 2000) {
        rc = corvano_open("127.0.0.1", port, 2000, readMs, &c);
    }
    ~Handle() { corvano_close(c); }
    corvano_client* c = nullptr;
    int rc;
};

TEST(ClientApi, EveryBrokenAnswerEndsInItsCode) {
    struct Case {
        const char* name;
        std::function<std::string(const TCommandRecordFull&)> answer;
        int code;
    };
    const std::vector<Case> cases = {
        {"silent", [](const auto&) { return ""s; }, CORVANO_ETIMEOUT},
        {"close", [](const auto&) { return "close"s; }, CORVANO_ECLOSED},
        {"garbage", [](const auto&) { return "abc\r\n"s; }, CORVANO_EMALFORMED},
        {"terminal escape", [](const auto&) { return "\x1b]0;owned\x07\r\n"s; }, CORVANO_EMALFORMED},
        {"half a frame", [](const auto&) { return Answer(1, 2, "xyz").substr(0, 8); }, CORVANO_ETIMEOUT},
        {"other command", [](const auto&) { return Answer(4, 2, ""); }, CORVANO_EMALFORMED},
        {"status 0", [](const auto& r) { return Answer(r.bCommand, 0, ""); }, CORVANO_EMALFORMED},
        {"status 9", [](const auto& r) { return Answer(r.bCommand, 9, ""); }, CORVANO_EMALFORMED},
        {"lying length", [](const auto&) { return "7\r\n\x01\x02\x05\x00\x00\x00x"s; }, CORVANO_EMALFORMED},
    };
    for (const Case& c : cases) {
        ScriptedGateway gw(c.answer);
        Handle h(gw.Port(), 300);
        ASSERT_EQ(h.rc, CORVANO_OK) << corvano_errmsg(h.c);
        int outcome = -1;
        EXPECT_EQ(corvano_check(h.c, kFakeId, &outcome), c.code) << c.name << ": " << corvano_errmsg(h.c);
        EXPECT_EQ(corvano_errcode(h.c), c.code);
        EXPECT_STRNE(corvano_errmsg(h.c), "");
        EXPECT_EQ(outcome, 0) << c.name;
        // The handle connects again for the next command.
        EXPECT_EQ(corvano_test(h.c), c.code) << c.name;
    }
}

TEST(ClientApi, ConnectFailuresAndMisuse) {
    corvano_client* c = nullptr;
    EXPECT_EQ(corvano_open("127.0.0.1", 1, 1000, 1000, &c), CORVANO_EREFUSED);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(std::string(corvano_errmsg(c)).find("refused"), std::string::npos) << corvano_errmsg(c);
    corvano_close(c);
    EXPECT_EQ(corvano_open("no-such-host.invalid", 1518, 1000, 1000, &c), CORVANO_ERESOLVE);
    corvano_close(c);
    EXPECT_EQ(corvano_open("127.0.0.1", 70000, 1000, 1000, &c), CORVANO_EMISUSE);
    corvano_close(c);
    EXPECT_EQ(corvano_open(nullptr, 1518, 1000, 1000, &c), CORVANO_EMISUSE);
    corvano_close(c);
    EXPECT_EQ(corvano_test(nullptr), CORVANO_EMISUSE);
    EXPECT_EQ(corvano_errcode(nullptr), CORVANO_EMISUSE);
    EXPECT_STREQ(corvano_errstr(CORVANO_ETIMEOUT), "no reply within the time-out");
    EXPECT_STREQ(corvano_errstr(12345), "unknown status code");
    EXPECT_STREQ(corvano_version(), CORVANO_CLIENT_VERSION);
    EXPECT_EQ(corvano_version_number(), CORVANO_CLIENT_VERSION_NUMBER);

    ScriptedGateway gw([](const TCommandRecordFull& r) { return Answer(r.bCommand, 2, ""); });
    Handle h(gw.Port());
    int outcome = 0;
    corvano_result* result = nullptr;
    EXPECT_EQ(corvano_check(h.c, "", &outcome), CORVANO_EMISUSE);
    EXPECT_EQ(corvano_check(h.c, nullptr, &outcome), CORVANO_EMISUSE);
    EXPECT_EQ(corvano_delete(h.c, "{A};x:{B}"), CORVANO_EMISUSE) << "one DELETE would withdraw two requests";
    EXPECT_EQ(corvano_get(h.c, kFakeId, &outcome, nullptr), CORVANO_EMISUSE);
    EXPECT_EQ(corvano_send_document(h.c, "<Ricerche>\xc3</Ricerche>", nullptr), CORVANO_EMISUSE);
    EXPECT_EQ(corvano_set_credential(h.c, "Password", "x"), CORVANO_EMISUSE);
    EXPECT_EQ(corvano_wait_next(h.c, kFakeId, -1, 10, &outcome, &result), CORVANO_EMISUSE);
    EXPECT_EQ(gw.Received(), 0) << "nothing is sent for a misused call";
}

// A gateway that answers every CHECK "ready" and every GET with a result, or
// every GET "still running": the wait ends at its deadline all the same and
// sends nothing after it.
TEST(ClientApi, TheWaitsDeadlineHoldsWhateverTheGatewayAnswers) {
    const std::string result = "<Ricerche><Fast><Ricerca id=\""s + kFakeId +
                               "\" stato=\"1\"><Esito stato=\"1\">0</Esito></Ricerca></Fast></Ricerche>";
    for (const uint8_t getStatus : {uint8_t{2}, uint8_t{3}}) {
        ScriptedGateway gw([&](const TCommandRecordFull& r) {
            return r.bCommand == 1 ? Answer(1, 2, "") : Answer(r.bCommand, getStatus, getStatus == 2 ? result : "");
        });
        Handle h(gw.Port());
        const auto start = std::chrono::steady_clock::now();
        int rc = CORVANO_OK, outcome = 0, collected = 0;
        while (rc == CORVANO_OK && std::chrono::steady_clock::now() - start < 10s) {
            corvano_result* r = nullptr;
            const auto left = 300ms - (std::chrono::steady_clock::now() - start);
            rc = corvano_wait_next(h.c, kFakeId, 20,
                                   static_cast<int>(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count())),
                                   &outcome, &r);
            if (r != nullptr) ++collected;
            corvano_result_free(r);
        }
        EXPECT_EQ(rc, CORVANO_EDEADLINE) << corvano_errmsg(h.c);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        const int sent = gw.Received();
        corvano_result* r = nullptr;
        EXPECT_EQ(corvano_wait_next(h.c, kFakeId, 20, 0, &outcome, &r), CORVANO_EDEADLINE);
        EXPECT_EQ(gw.Received(), sent) << "a command went out after the deadline";
        if (getStatus == 3) {
            // Ready, then running: the wait pauses between rounds.
            EXPECT_LT(sent, 60) << "no pause between the rounds";
        } else {
            EXPECT_GT(collected, 0);
        }
    }
}

TEST(ClientApi, SendTellsARefusedDocumentFromARejectedOne) {
    // No reply to SEND (the document refused): the TEST behind it answers first.
    ScriptedGateway silent([](const TCommandRecordFull& r) {
        return r.bCommand == 4 ? Answer(4, 2, "RISPOSTA AL TEST DI CONNESSIONE") : ""s;
    });
    Handle a(silent.Port());
    const char* id = nullptr;
    EXPECT_EQ(corvano_send_document(a.c, "<Ricerche", &id), CORVANO_ENOREPLY) << corvano_errmsg(a.c);
    EXPECT_STREQ(id, "");
    EXPECT_EQ(corvano_test(a.c), CORVANO_OK) << "the connection stays in step";

    ScriptedGateway rejecting([](const TCommandRecordFull& r) {
        return r.bCommand == 0 ? Answer(0, 1, "<xml>Richiesta non memorizzata: \x1b[2J</xml>")
                               : Answer(4, 2, "RISPOSTA AL TEST DI CONNESSIONE");
    });
    Handle b(rejecting.Port());
    EXPECT_EQ(corvano_send_document(b.c, "<Ricerche/>", &id), CORVANO_EREJECTED);
    EXPECT_EQ(std::string(corvano_errmsg(b.c)), "Richiesta non memorizzata: \x1b[2J");
    EXPECT_EQ(corvano_test(b.c), CORVANO_OK);
}

}  // namespace
}  // namespace corvano
