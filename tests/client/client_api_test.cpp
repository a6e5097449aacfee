// The C interface against a gateway that misbehaves: a small frame server
// run by the test answers each command as the case says. Built for Linux and,
// with the library's Windows build, for Windows (run under Wine). Every answer ends
// in a documented status code, and the wait's deadline holds whatever comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "client/include/corvano_client.h"
#include "client/src/frame_codec.h"
#include "tests/client/scripted_service.h"

namespace corvano {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr const char* kFakeId = "{11111111-2222-3333-4444-555555555555}";

using ScriptedGateway = test::ScriptedService;
using test::Request;
using test::ThenClose;
using test::Trickle;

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
        std::function<std::string(const Request&)> answer;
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

    ScriptedGateway gw([](const Request& r) { return Answer(r.bCommand, 2, ""); });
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
        ScriptedGateway gw([&](const Request& r) {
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
    ScriptedGateway silent([](const Request& r) {
        return r.bCommand == 4 ? Answer(4, 2, "RISPOSTA AL TEST DI CONNESSIONE") : ""s;
    });
    Handle a(silent.Port());
    const char* id = nullptr;
    EXPECT_EQ(corvano_send_document(a.c, "<Ricerche", &id), CORVANO_ENOREPLY) << corvano_errmsg(a.c);
    EXPECT_STREQ(id, "");
    EXPECT_EQ(corvano_test(a.c), CORVANO_OK) << "the connection stays in step";

    ScriptedGateway rejecting([](const Request& r) {
        return r.bCommand == 0 ? Answer(0, 1, "<xml>Richiesta non memorizzata: \x1b[2J</xml>")
                               : Answer(4, 2, "RISPOSTA AL TEST DI CONNESSIONE");
    });
    Handle b(rejecting.Port());
    EXPECT_EQ(corvano_send_document(b.c, "<Ricerche/>", &id), CORVANO_EREJECTED);
    EXPECT_EQ(std::string(corvano_errmsg(b.c)), "Richiesta non memorizzata: \x1b[2J");
    EXPECT_EQ(corvano_test(b.c), CORVANO_OK);
}

constexpr const char* kTestText = "RISPOSTA AL TEST DI CONNESSIONE";

std::string OneResult(const std::string& id, const std::string& numero, const std::string& esito) {
    return "<Ricerche><Fast><Ricerca id=\"" + id + "\" stato=\"1\"><DataRichiesta>31/12/2099</DataRichiesta>"
           "<TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"" + numero + "\"/><Esito stato=\"1\">" + esito +
           "</Esito></Ricerca></Fast></Ricerche>";
}

long long MillisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Once the gateway has answered SEND with an identifier the searches are
// stored: whatever happens to the TEST behind it, the caller gets the
// identifier, with a code of its own.
TEST(ClientApi, AStoredSendKeepsItsIdentifierWhateverFollows) {
    struct Case {
        const char* name;
        std::string testAnswer;  // to the TEST sent behind the SEND
        int code;
    };
    const std::vector<Case> cases = {
        {"answers as it should", Answer(4, 2, kTestText), CORVANO_OK},
        {"closes", "close", CORVANO_ESTORED},
        {"stays silent", "", CORVANO_ESTORED},
        {"answers for another command", Answer(1, 2, ""), CORVANO_ESTORED},
        {"answers garbage", "abc\r\n", CORVANO_ESTORED},
        {"answers TEST with another text", Answer(4, 2, "OK"), CORVANO_ESTORED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedGateway gw([&](const Request& r) { return r.bCommand == 0 ? Answer(0, 2, kFakeId) : c.testAnswer; });
        Handle h(gw.Port(), 300);
        const char* id = nullptr;
        EXPECT_EQ(corvano_send_document(h.c, "<Ricerche/>", &id), c.code) << corvano_errmsg(h.c);
        ASSERT_NE(id, nullptr);
        EXPECT_STREQ(id, kFakeId);
        if (c.code != CORVANO_OK) {
            EXPECT_NE(std::string(corvano_errmsg(h.c)).find(kFakeId), std::string::npos) << corvano_errmsg(h.c);
            EXPECT_STREQ(corvano_errstr(CORVANO_ESTORED), "request stored, the check that followed failed");
        }
        EXPECT_EQ(corvano_errcode(h.c), c.code);
    }
    // The builder's SEND keeps it too.
    ScriptedGateway gw([](const Request& r) { return r.bCommand == 0 ? Answer(0, 2, kFakeId) : "close"s; });
    Handle h(gw.Port(), 300);
    corvano_request* request = nullptr;
    ASSERT_EQ(corvano_request_new(&request), CORVANO_OK);
    const char* fields[] = {"Targa.numero", "AB123CD", nullptr};
    ASSERT_EQ(corvano_request_add(request, CORVANO_FAST, CORVANO_CAR, fields), CORVANO_OK);
    const char* id = nullptr;
    EXPECT_EQ(corvano_send_request(h.c, request, &id), CORVANO_ESTORED);
    EXPECT_STREQ(id, kFakeId);
    corvano_request_free(request);
}

// A result's texts stay where they are until the result is freed: two
// fields side by side, read from two threads, each with its length.
TEST(ClientApi, ResultTextsStayUntilTheResultIsFreed) {
    const std::string reply = OneResult(kFakeId, "AB123CD", "&lt;r&gt;perch\xE8&lt;/r&gt;");
    ScriptedGateway gw([&](const Request& r) { return Answer(r.bCommand, 2, reply); });
    Handle h(gw.Port());
    int outcome = 0;
    corvano_result* result = nullptr;
    ASSERT_EQ(corvano_get(h.c, kFakeId, &outcome, &result), CORVANO_OK) << corvano_errmsg(h.c);
    ASSERT_NE(result, nullptr);
    const char* numero = corvano_result_field(result, "Targa.numero");
    const char* tipo = corvano_result_field(result, "Targa.tipo");
    const char* date = corvano_result_field(result, "DataRichiesta");
    const char* absent = corvano_result_field(result, "Telaio.numero");
    EXPECT_STREQ(numero, "AB123CD");
    EXPECT_STREQ(tipo, "A");
    EXPECT_STREQ(date, "31/12/2099");
    EXPECT_STREQ(absent, "");
    // The client's next calls change nothing in it either.
    EXPECT_EQ(corvano_check(h.c, kFakeId, &outcome), CORVANO_OK);
    EXPECT_STREQ(numero, "AB123CD");
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const char* name = (i + t) % 2 ? "Targa.numero" : "Targa.tipo";
                const std::string want = (i + t) % 2 ? "AB123CD" : "A";
                if (corvano_result_field(result, name) != want ||
                    corvano_result_field_len(result, name) != want.size())
                    ++wrong;
            }
        });
    }
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    const struct {
        const char* name;
        const char* text;
        size_t length;
    } texts[] = {
        {"list", corvano_result_list(result), corvano_result_list_len(result)},
        {"id", corvano_result_id(result), corvano_result_id_len(result)},
        {"state", corvano_result_state(result), corvano_result_state_len(result)},
        {"kind", corvano_result_kind(result), corvano_result_kind_len(result)},
        {"esito text", corvano_result_esito_text(result), corvano_result_esito_text_len(result)},
        {"error message", corvano_result_error_message(result), corvano_result_error_message_len(result)},
        {"document", corvano_result_document(result), corvano_result_document_len(result)},
        {"xml", corvano_result_xml(result), corvano_result_xml_len(result)},
        {"field", corvano_result_field(result, "Targa.numero"), corvano_result_field_len(result, "Targa.numero")},
    };
    for (const auto& t : texts) EXPECT_EQ(std::strlen(t.text), t.length) << t.name;
    EXPECT_STREQ(corvano_result_document(result), "<r>perch\xC3\xA8</r>");
    EXPECT_EQ(corvano_result_document_len(result), 14u);
    EXPECT_EQ(corvano_result_field_len(nullptr, "x"), 0u);
    corvano_result_free(result);
}

// After every failure corvano_errmsg says something, whichever path failed.
TEST(ClientApi, EveryFailureHasAMessage) {
    ScriptedGateway gw([](const Request& r) { return Answer(r.bCommand, 3, ""); });
    Handle h(gw.Port());
    corvano_client* unopened = nullptr;
    EXPECT_EQ(corvano_open(nullptr, 0, 0, 0, &unopened), CORVANO_EMISUSE);
    int outcome = 0;
    corvano_result* result = nullptr;
    const char* id = nullptr;
    const struct {
        const char* name;
        corvano_client* client;
        std::function<int(corvano_client*)> call;
        int code;
    } cases[] = {
        {"deadline", h.c, [&](corvano_client* c) { return corvano_wait_next(c, kFakeId, 10, 0, &outcome, &result); }, CORVANO_EDEADLINE},
        {"deadline after polls", h.c, [&](corvano_client* c) { return corvano_wait_next(c, kFakeId, 10, 50, &outcome, &result); }, CORVANO_EDEADLINE},
        {"no place for the result", h.c, [&](corvano_client* c) { return corvano_get(c, kFakeId, &outcome, nullptr); }, CORVANO_EMISUSE},
        {"wait without a place", h.c, [&](corvano_client* c) { return corvano_wait_next(c, kFakeId, 1, 1, &outcome, nullptr); }, CORVANO_EMISUSE},
        {"negative poll", h.c, [&](corvano_client* c) { return corvano_wait_next(c, kFakeId, -1, 1, &outcome, &result); }, CORVANO_EMISUSE},
        {"empty id", h.c, [&](corvano_client* c) { return corvano_check(c, "", &outcome); }, CORVANO_EMISUSE},
        {"no document", h.c, [&](corvano_client* c) { return corvano_send_document(c, "", &id); }, CORVANO_EMISUSE},
        {"no bytes", h.c, [&](corvano_client* c) { return corvano_send_bytes(c, "x", 0, &id); }, CORVANO_EMISUSE},
        {"no request", h.c, [&](corvano_client* c) { return corvano_send_request(c, nullptr, &id); }, CORVANO_EMISUSE},
        {"no VPN user", h.c, [&](corvano_client* c) { return corvano_vpn_connect(c, nullptr, "pw", 0, &outcome, &id); }, CORVANO_EMISUSE},
        {"unopened: test", unopened, [](corvano_client* c) { return corvano_test(c); }, CORVANO_EMISUSE},
        {"unopened: check", unopened, [&](corvano_client* c) { return corvano_check(c, kFakeId, &outcome); }, CORVANO_EMISUSE},
        {"unopened: send", unopened, [&](corvano_client* c) { return corvano_send_document(c, "<Ricerche/>", &id); }, CORVANO_EMISUSE},
        {"unopened: wait", unopened, [&](corvano_client* c) { return corvano_wait_next(c, kFakeId, 1, 1, &outcome, &result); }, CORVANO_EMISUSE},
        {"unopened: vpn", unopened, [](corvano_client* c) { return corvano_vpn_stop(c); }, CORVANO_EMISUSE},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.client, nullptr);
        EXPECT_EQ(c.call(c.client), c.code) << c.name;
        const std::string message = corvano_errmsg(c.client);
        EXPECT_FALSE(message.empty()) << c.name;
        EXPECT_NE(message, "no error") << c.name;
        EXPECT_EQ(corvano_errcode(c.client), c.code) << c.name;
    }
    EXPECT_EQ(result, nullptr);
    corvano_close(unopened);
}

// A reply whose text a C string would cut short, or that XML forbids, is no
// reply: the result is never handed out shortened. Tabs, line ends and the
// bytes Windows-1252 leaves undefined are text like any other.
TEST(ClientApi, RepliesWithNulOrForbiddenCharactersAreMalformed) {
    const struct {
        const char* name;
        std::string esito;
        int code;
        const char* document;
    } cases[] = {
        {"NUL byte", "AB\0CD"s, CORVANO_EMALFORMED, ""},
        {"control byte", "AB\x01"s, CORVANO_EMALFORMED, ""},
        {"escape byte", "AB\x1b[2J"s, CORVANO_EMALFORMED, ""},
        {"reference to U+0001", "AB&#1;", CORVANO_EMALFORMED, ""},
        {"reference to U+FFFE", "AB&#xFFFE;", CORVANO_EMALFORMED, ""},
        {"reference to NUL", "AB&#0;", CORVANO_EMALFORMED, ""},
        {"tab, line ends, references to them", "A\tB\r\nC&#9;&#10;&#13;", CORVANO_OK, "A\tB\r\nC\t\n\r"},
        {"undefined Windows-1252 byte", "A\x81Z", CORVANO_OK, "A\xC2\x81Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = OneResult(kFakeId, "AB123CD", c.esito);
        ScriptedGateway gw([&](const Request& r) { return Answer(r.bCommand, 2, reply); });
        Handle h(gw.Port());
        int outcome = 0;
        corvano_result* result = nullptr;
        EXPECT_EQ(corvano_get(h.c, kFakeId, &outcome, &result), c.code) << corvano_errmsg(h.c);
        if (c.code == CORVANO_OK) {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(std::string(corvano_result_document(result), corvano_result_document_len(result)), c.document);
        } else {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(outcome, 0);
        }
        corvano_result_free(result);
    }
    // The gateway's reason for a refused SEND, and Lunvek's status text.
    ScriptedGateway nul([](const Request& r) {
        return r.bCommand == 0 ? Answer(0, 1, "<xml>no\0pe</xml>"s) : Answer(r.bCommand, 1, "Auth\0Failed"s);
    });
    Handle h(nul.Port());
    const char* id = nullptr;
    EXPECT_EQ(corvano_send_document(h.c, "<Ricerche/>", &id), CORVANO_EMALFORMED) << corvano_errmsg(h.c);
    int status = 0;
    const char* text = nullptr;
    EXPECT_EQ(corvano_vpn_connect(h.c, "u", "p", 0, &status, &text), CORVANO_EMALFORMED) << corvano_errmsg(h.c);
}

// A reply belongs to its request: a GET answered with another request's
// search, and a frame nobody asked for, are malformed; the connection is
// dropped and the next call opens a new one.
TEST(ClientApi, RepliesBelongToTheirRequest) {
    constexpr const char* kOtherId = "{99999999-2222-3333-4444-555555555555}";
    std::atomic<int> tests{0};
    ScriptedGateway gw([&](const Request& r) {
        if (r.bCommand == 2) return Answer(2, 2, OneResult(r.szText == kFakeId ? kOtherId : r.szText, "X", "0"));
        // The first TEST is answered twice.
        if (r.bCommand == 4) return Answer(4, 2, kTestText) + (tests++ == 0 ? Answer(4, 2, kTestText) : ""s);
        return Answer(r.bCommand, 2, "");
    });
    Handle h(gw.Port());
    int outcome = 0;
    corvano_result* result = nullptr;
    EXPECT_EQ(corvano_get(h.c, kFakeId, &outcome, &result), CORVANO_EMALFORMED);
    EXPECT_EQ(result, nullptr);
    EXPECT_NE(std::string(corvano_errmsg(h.c)).find("another request"), std::string::npos) << corvano_errmsg(h.c);
    // The twin: the search asked for is taken.
    constexpr const char* kAsked = "{AAAAAAAA-2222-3333-4444-555555555555}";
    ASSERT_EQ(corvano_get(h.c, kAsked, &outcome, &result), CORVANO_OK) << corvano_errmsg(h.c);
    EXPECT_STREQ(corvano_result_id(result), kAsked);
    corvano_result_free(result);

    // Two answers to one TEST: the second answers nothing.
    EXPECT_EQ(corvano_test(h.c), CORVANO_EMALFORMED);
    EXPECT_NE(std::string(corvano_errmsg(h.c)).find("answers no command"), std::string::npos) << corvano_errmsg(h.c);
    EXPECT_EQ(corvano_test(h.c), CORVANO_OK) << corvano_errmsg(h.c);
    EXPECT_EQ(corvano_check(h.c, kFakeId, &outcome), CORVANO_OK) << corvano_errmsg(h.c);
    EXPECT_EQ(outcome, CORVANO_READY);

    // A frame that comes between two commands, before a CHECK and before a
    // GET: neither takes it for its reply. A GET is not even sent (its
    // result would be lost with the connection). (Where the service cannot
    // tell that the client's system has the frame, the case is left out.)
#ifdef __linux__
    for (const uint8_t command : {uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(int(command));
        ASSERT_EQ(corvano_check(h.c, kAsked, &outcome), CORVANO_OK) << corvano_errmsg(h.c);
        ASSERT_TRUE(gw.Push(Answer(command, 2, command == 2 ? OneResult(kAsked, "X", "0") : "")));
        const int sent = gw.Received();
        const int rc = command == 1 ? corvano_check(h.c, kAsked, &outcome) : corvano_get(h.c, kAsked, &outcome, &result);
        EXPECT_EQ(rc, CORVANO_EMALFORMED) << corvano_errmsg(h.c);
        EXPECT_NE(std::string(corvano_errmsg(h.c)).find("answers no command"), std::string::npos) << corvano_errmsg(h.c);
        if (command == 2) {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(gw.Received(), sent) << "the GET went out behind an unread frame";
        }
        EXPECT_EQ(corvano_check(h.c, kFakeId, &outcome), CORVANO_OK) << corvano_errmsg(h.c);
    }
#endif
}

// A gateway that closes the connection after each reply (as one restarted
// between two commands would): the next command simply connects again.
TEST(ClientApi, AConnectionClosedBetweenCommandsIsOpenedAgain) {
    ScriptedGateway gw([](const Request& r) { return ThenClose(Answer(r.bCommand, 2, kTestText)); });
    Handle h(gw.Port());
    for (int i = 0; i < 3; ++i) {
        // The next call comes once the gateway has closed (on loopback the
        // close has then reached this side).
        const auto start = std::chrono::steady_clock::now();
        while (gw.Closed() < i && std::chrono::steady_clock::now() - start < 10s) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(corvano_test(h.c), CORVANO_OK) << i << ": " << corvano_errmsg(h.c);
    }
    EXPECT_EQ(gw.Received(), 3);
}

// The read time-out bounds a whole reply, and the wait's deadline the whole
// wait: a gateway that trickles its reply byte by byte cannot hold a call
// longer. The twin: a reply that trickles but ends in time is taken.
TEST(ClientApi, TimeOutsBoundWholeRepliesFromATricklingGateway) {
    {
        ScriptedGateway slow([](const Request& r) { return Trickle(100, Answer(r.bCommand, 2, kTestText)); });
        Handle h(slow.Port(), 700);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(corvano_test(h.c), CORVANO_ETIMEOUT) << corvano_errmsg(h.c);
        EXPECT_LT(MillisSince(start), 2500);
        EXPECT_GE(MillisSince(start), 650);
        EXPECT_NE(std::string(corvano_errmsg(h.c)).find("not whole within 700 ms"), std::string::npos) << corvano_errmsg(h.c);
    }
    {
        ScriptedGateway quick([](const Request& r) { return Trickle(2, Answer(r.bCommand, 2, kTestText)); });
        Handle h(quick.Port(), 10000);
        EXPECT_EQ(corvano_test(h.c), CORVANO_OK) << corvano_errmsg(h.c);
    }
    // wait_next: CHECK answers ready, GET trickles.
    for (const int pause : {100, 0}) {
        SCOPED_TRACE(pause);
        const std::string result = OneResult(kFakeId, "AB123CD", "0");
        ScriptedGateway gw([&](const Request& r) {
            if (r.bCommand == 1) return Answer(1, 2, "");
            return pause > 0 ? Trickle(pause, Answer(2, 2, result)) : Answer(2, 2, result);
        });
        Handle h(gw.Port(), 60000);
        int outcome = 0;
        corvano_result* r = nullptr;
        const auto start = std::chrono::steady_clock::now();
        const int rc = corvano_wait_next(h.c, kFakeId, 10, 800, &outcome, &r);
        if (pause > 0) {
            EXPECT_EQ(rc, CORVANO_EDEADLINE) << corvano_errmsg(h.c);
            EXPECT_LT(MillisSince(start), 3000);
            EXPECT_NE(std::string(corvano_errmsg(h.c)).find("GET reply"), std::string::npos) << corvano_errmsg(h.c);
            EXPECT_EQ(r, nullptr);
        } else {
            EXPECT_EQ(rc, CORVANO_OK) << corvano_errmsg(h.c);
            EXPECT_EQ(outcome, CORVANO_READY);
            EXPECT_NE(r, nullptr);
        }
        corvano_result_free(r);
    }
    // A CHECK reply that trickles past the deadline ends the wait too.
    ScriptedGateway checks([](const Request& r) { return Trickle(100, Answer(r.bCommand, 3, "")); });
    Handle h(checks.Port(), 60000);
    int outcome = 0;
    corvano_result* r = nullptr;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(corvano_wait_next(h.c, kFakeId, 10, 400, &outcome, &r), CORVANO_EDEADLINE) << corvano_errmsg(h.c);
    EXPECT_LT(MillisSince(start), 2500);
}

// Lunvek's three commands, against a scripted service: what goes out, and
// each kind of answer.
TEST(ClientApi, LunvekCommands) {
    std::mutex mutex;
    std::vector<Request> got;
    std::atomic<int> connectStatus{2};
    ScriptedGateway lunvek([&](const Request& r) {
        {
            std::lock_guard lock(mutex);
            got.push_back(r);
        }
        switch (r.bCommand) {
            case 0: return Answer(0, 2, kTestText);
            case 1: return connectStatus == 2 ? Answer(1, 2, "") : Answer(1, 1, "Autenthication Failed");
            case 2: return Answer(2, 2, "");
            default: return ""s;
        }
    });
    corvano_client* c = nullptr;
    ASSERT_EQ(corvano_open("127.0.0.1", lunvek.Port(), 2000, 2000, &c), CORVANO_OK) << corvano_errmsg(c);
    EXPECT_EQ(corvano_vpn_test(c), CORVANO_OK) << corvano_errmsg(c);
    int status = 0;
    const char* text = nullptr;
    EXPECT_EQ(corvano_vpn_connect(c, " mario&<rossi> ", "pa\"ss'\xC3\xA8", 0, &status, &text), CORVANO_OK)
        << corvano_errmsg(c);
    EXPECT_EQ(status, CORVANO_VPN_UP);
    EXPECT_STREQ(text, "");
    connectStatus = 1;
    EXPECT_EQ(corvano_vpn_connect(c, "mario", "wrong", 5000, &status, &text), CORVANO_OK) << corvano_errmsg(c);
    EXPECT_EQ(status, CORVANO_VPN_FAILED);
    EXPECT_STREQ(text, "Autenthication Failed");
    EXPECT_EQ(corvano_vpn_stop(c), CORVANO_OK) << corvano_errmsg(c);
    EXPECT_EQ(corvano_vpn_connect(c, "mario", "bad\xC3", 0, &status, &text), CORVANO_EMISUSE);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0].bCommand, 0);
        EXPECT_EQ(got[1].bCommand, 1);
        EXPECT_EQ(got[1].szText,
                  "<richiestaConnessioneVpn><utenteCisco> mario&amp;&lt;rossi&gt; </utenteCisco>"
                  "<passwordCisco>pa&quot;ss&apos;&#232;</passwordCisco></richiestaConnessioneVpn>");
        EXPECT_EQ(got[3].bCommand, 2);
    }
    corvano_close(c);

    // Answers a VPN command cannot have.
    const struct {
        const char* name;
        std::function<int(corvano_client*)> call;
        std::string answer;
        int code;
    } wrong[] = {
        {"TEST with another text", [](corvano_client* h) { return corvano_vpn_test(h); }, Answer(0, 2, "OK"), CORVANO_EMALFORMED},
        {"TEST answered as the gateway's", [](corvano_client* h) { return corvano_vpn_test(h); }, Answer(4, 2, kTestText), CORVANO_EMALFORMED},
        {"CONNECT with status 3", [](corvano_client* h) { int s; const char* t; return corvano_vpn_connect(h, "u", "p", 0, &s, &t); }, Answer(1, 3, ""), CORVANO_EMALFORMED},
        {"CONNECT unanswered", [](corvano_client* h) { int s; const char* t; return corvano_vpn_connect(h, "u", "p", 300, &s, &t); }, "", CORVANO_ETIMEOUT},
        {"STOP with status 1", [](corvano_client* h) { return corvano_vpn_stop(h); }, Answer(2, 1, ""), CORVANO_EMALFORMED},
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.name);
        ScriptedGateway bad([&](const Request&) { return w.answer; });
        Handle h(bad.Port(), 60000);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(w.call(h.c), w.code) << corvano_errmsg(h.c);
        EXPECT_LT(MillisSince(start), 5000) << "CONNECT's own time-out, not the handle's";
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(_WIN32)
// In a process of its own: a document larger than the memory left to the
// process, sent; the exit code 0 when the call answered CORVANO_ENOMEM.
int SendAHugeDocumentUnderAMemoryLimit(uint16_t port) {
    corvano_client* c = nullptr;
    if (corvano_open("127.0.0.1", port, 2000, 2000, &c) != CORVANO_OK) return 100;
    constexpr std::size_t kSize = 96u << 20;
    char* doc = static_cast<char*>(std::malloc(kSize + 1));
    if (doc == nullptr) return 101;
    std::memset(doc, 'a', kSize);
    std::memcpy(doc, "<Ricerche>", 10);
    doc[kSize] = '\0';
    // What the process has mapped now, plus a little: the copy the
    // conversion needs does not fit.
    std::size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    if (pages == 0) return 102;
    const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (16u << 20);
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 103;
    const char* id = nullptr;
    const int rc = corvano_send_document(c, doc, &id);
    return rc == CORVANO_ENOMEM && std::strlen(corvano_errmsg(c)) > 0 ? 0 : 10 + rc;
}
#endif

// Memory running out inside a call is CORVANO_ENOMEM, not the end of the
// program. Built where an address space limit can be set (setrlimit, not
// Windows) and reached (not under a sanitizer, whose runtime reserves more
// address space than the limit leaves).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(_WIN32)
TEST(ClientApiDeathTest, OutOfMemoryIsACodeNotAnAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScriptedGateway gw([](const Request& r) { return Answer(r.bCommand, 2, kTestText); });
    const uint16_t port = static_cast<uint16_t>(gw.Port());
    EXPECT_EXIT(std::_Exit(SendAHugeDocumentUnderAMemoryLimit(port)), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace corvano
