// The gateway's five commands, driven over TCP against a worker with its real
// server and embedded database.
#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <system_error>
#include <thread>

#include "common/daily_log.h"
#include "common/value_helpers.h"
#include "common/text_encoding.h"
#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"
#include "tests/core/gateway_fixture.h"
#include "tests/support/older_richieste_table.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

const std::regex kGuid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");

// The commands alone: the processing loop never runs, so what a test sees in
// the queues is what its commands left there.
class FrontEndTest : public GatewayFixture {
protected:
    FrontEndTest() { runWorker_ = false; }
};

TEST_F(FrontEndTest, SendWithoutTextGetsNoReplyAndWithoutSearchesAnEmptyIdentifier) {
    GatewayClient client(Port());
    EXPECT_FALSE(client.Call(kCmdSend, "", 300ms));
    const auto reply = client.Call(kCmdSend, Ricerche(""));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, kStatusDone);
    EXPECT_EQ(reply->text, "");
    const auto slowOnly = client.Call(kCmdSend, "<Ricerche><Fast/><Slow/></Ricerche>");
    ASSERT_TRUE(slowOnly);
    EXPECT_EQ(slowOnly->text, "");
}

// CHECK and GET look for a search in the output queue, then in the input
// queues: one the worker finishes between the two looks is still found ready,
// never reported as not present.
TEST_F(FrontEndTest, ASearchFinishedBetweenTheLooksOfCheckOrGetIsFoundReady) {
    GatewayClient client(Port());
    for (const uint8_t command : {kCmdCheck, kCmdGet}) {
        const auto sent = client.Call(kCmdSend, Ricerche(Ricerca("AB123CD", DaysAgo(0))));
        ASSERT_TRUE(sent && sent->status == kStatusDone);
        std::promise<void> held;
        std::thread finisher([&] { worker_->FinishHoldingTheInputQueue(sent->text, held, 300ms); });
        held.get_future().wait();
        const auto reply = client.Call(command, sent->text);
        finisher.join();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, kStatusDone) << int(command) << " " << reply->text;
        if (command == kCmdGet) {
            EXPECT_NE(reply->text.find("AB123CD"), std::string::npos) << reply->text;
        }
    }
}

TEST_F(FrontEndTest, ASecondWorkerOnATakenPortLeavesTheRunningInstancesLogAlone) {
    GatewayClient client(Port());
    ASSERT_TRUE(client.Call(kCmdTest, ""));
    const std::string path = DailyLogPath();
    const std::string before = ReadFile(path);
    ASSERT_NE(before.find("INVIO COMANDO TEST"), std::string::npos);

    TcpServer second;
    second.SetBindAddress("127.0.0.1");
    second.SetPort(Port());
    EXPECT_THROW(TestWorker("1", second), std::system_error);

    // The running instance's file was not moved aside or reopened: its lines
    // go on into it.
    ASSERT_TRUE(client.Call(kCmdTest, ""));
    const std::string after = ReadFile(path);
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_GT(after.size(), before.size());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.rfind("vrex", 0) == 0 && name.find('_') != std::string::npos) << name;
    }
}

TEST_F(FrontEndTest, OneIdentifierPerSendCheckPendingThenGetEachResultOnce) {
    GatewayClient client(Port());
    const auto sent = client.Call(kCmdSend, Ricerche(Ricerca("AA111AA", DaysAgo(0)) + Ricerca("BB222BB", DaysAgo(0)),
                                                     Ricerca("CC333CC", DaysAgo(0))));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, kStatusDone);
    ASSERT_TRUE(std::regex_match(sent->text, kGuid)) << sent->text;
    const std::string id = sent->text;
    EXPECT_EQ(worker_->Counts().fast, 2u);
    EXPECT_EQ(worker_->Counts().slow, 1u);

    const auto pending = client.Call(kCmdCheck, id);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->status, kStatusPending);
    EXPECT_EQ(pending->text, "");
    EXPECT_EQ(pending->command, kCmdCheck);

    FinishThroughStore(id);
    GatewayClient again(Port());
    const auto done = again.Call(kCmdCheck, id);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, kStatusDone);
    EXPECT_EQ(done->text, "");

    std::multiset<std::string> plates;
    for (int i = 0; i < 3; ++i) {
        const auto got = again.Call(kCmdGet, id);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, kStatusDone);
        EXPECT_EQ(got->command, kCmdGet);
        // One Ricerca per reply, under the list it came from, without declaration.
        std::smatch m;
        ASSERT_TRUE(std::regex_match(got->text, m,
                                     std::regex(R"#(<Ricerche><(Fast|Slow)><Ricerca .*numero="(\w+)".*</\1></Ricerche>)#")))
            << got->text;
        EXPECT_EQ(m[1] == "Slow", m[2] == "CC333CC");
        EXPECT_NE(got->text.find("id=\"" + id + "\""), std::string::npos);
        EXPECT_NE(got->text.find("<Esito stato=\"1\">&lt;risultato/&gt;</Esito>"), std::string::npos);
        plates.insert(m[2]);
    }
    EXPECT_EQ(plates, (std::multiset<std::string>{"AA111AA", "BB222BB", "CC333CC"}));
    const auto gone = again.Call(kCmdGet, id);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, kStatusNotPresent);
    EXPECT_EQ(gone->text, "<xml>Id di elaborazione non presente</xml>");
    EXPECT_EQ(worker_->DocumentChildren(), 0u);

    // Collected results are gone from the database too.
    Restart();
    GatewayClient third(Port());
    EXPECT_EQ(third.Call(kCmdCheck, id)->status, kStatusNotPresent);
}

TEST_F(FrontEndTest, IdentifiersCompareExactly) {
    GatewayClient client(Port());
    const std::string id = client.Call(kCmdSend, Ricerche(Ricerca("AA111AA", DaysAgo(0))))->text;
    std::string lower = id;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& other : {lower, id.substr(1, id.size() - 2), id + " ", std::string("")}) {
        const auto reply = client.Call(kCmdCheck, other);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, kStatusNotPresent) << other;
        EXPECT_EQ(client.Call(kCmdGet, other)->status, kStatusNotPresent) << other;
    }
    EXPECT_EQ(client.Call(kCmdCheck, id)->status, kStatusPending);
}

TEST_F(FrontEndTest, DeleteWithdrawsOnePendingEntryPerIdentifierAndQueue) {
    GatewayClient client(Port());
    const std::string a =
        client.Call(kCmdSend, Ricerche(Ricerca("AA111AA", DaysAgo(0)) + Ricerca("AA222AA", DaysAgo(0))))->text;
    const std::string b = client.Call(kCmdSend, Ricerche("", Ricerca("BB111BB", DaysAgo(0))))->text;
    const std::string request = "targa1:" + a + ";targa2:" + b;
    const auto reply = client.Call(kCmdDelete, request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, kStatusDone);
    EXPECT_EQ(reply->text, request + " ELIMINAZIONE RIUSCITA");
    // One of a's two Fast entries stays queued; b is gone.
    EXPECT_EQ(worker_->Counts().fast, 1u);
    EXPECT_EQ(worker_->Counts().slow, 0u);
    EXPECT_EQ(client.Call(kCmdCheck, a)->status, kStatusPending);
    EXPECT_EQ(client.Call(kCmdCheck, b)->status, kStatusNotPresent);
    // Only the withdrawn searches' rows were deleted: a's other search comes
    // back after a restart, b does not.
    Restart();
    GatewayClient again(Port());
    EXPECT_EQ(again.Call(kCmdCheck, a)->status, kStatusPending);
    EXPECT_EQ(again.Call(kCmdCheck, b)->status, kStatusNotPresent);
    EXPECT_EQ(worker_->Counts().fast, 1u);
    EXPECT_EQ(again.Call(kCmdDelete, "")->text, " ELIMINAZIONE RIUSCITA");
}

TEST_F(FrontEndTest, AgedEntriesArePurgedAtTheNextSend) {
    GatewayClient client(Port());
    // Today minus four days is aged; minus three stays.
    const std::string id = client.Call(kCmdSend, Ricerche(Ricerca("OLD4", DaysAgo(4)), Ricerca("OLD3", DaysAgo(3))))->text;
    EXPECT_EQ(worker_->Counts().fast, 1u);
    EXPECT_EQ(worker_->Counts().slow, 1u);

    const std::string next = client.Call(kCmdSend, Ricerche(Ricerca("NEW", DaysAgo(0))))->text;
    EXPECT_EQ(worker_->Counts().fast, 1u);
    EXPECT_EQ(worker_->Counts().slow, 1u);
    EXPECT_EQ(client.Call(kCmdCheck, next)->status, kStatusPending);
    EXPECT_EQ(client.Call(kCmdCheck, id)->status, kStatusPending);
    EXPECT_NE(LogText().find("SEND - Deleted 0"), std::string::npos);
}

// A search whose DataRichiesta cannot be read could never age out of its
// queue and its row alike (an empty one left the queue at the next SEND while
// its row stayed and came back after a restart): the request is refused
// whole, naming the value, and nothing of it is stored.
TEST_F(FrontEndTest, ARequestWithAnUnreadableRequestDateIsRefusedWhole) {
    GatewayClient client(Port());
    const std::string longest(100, '9');  // as long as the column takes
    const struct {
        std::string date;
        std::string shown;
    } cases[] = {
        {"", "''"},
        {"/  /", "'/  /'"},
        {"NULL", "'NULL'"},
        {"2026-12-13", "'2026-12-13'"},
        {"31/02/2026", "'31/02/2026'"},
        {"oggi", "'oggi'"},
        {longest, "'" + longest.substr(0, 64) + "...'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        const auto reply = client.Call(kCmdSend, Ricerche(Ricerca("OK1", DaysAgo(0)), Ricerca("BAD", c.date)));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, kStatusNotPresent);
        EXPECT_NE(reply->text.find("Richiesta non memorizzata: DataRichiesta non leggibile: " + c.shown), std::string::npos)
            << reply->text;
    }
    // Without the element at all.
    const auto absent = client.Call(kCmdSend, Ricerche("<Ricerca><TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"X\"/></Ricerca>"));
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->status, kStatusNotPresent);
    EXPECT_EQ(worker_->Counts().fast, 0u);
    EXPECT_EQ(worker_->Counts().slow, 0u);
    Restart();
    EXPECT_EQ(worker_->Counts().fast, 0u);
    EXPECT_EQ(worker_->Counts().slow, 0u);
}

// A result an older installation stored (single-byte text, in a table without
// a character set) is handed out with its accented letters.
TEST_F(FrontEndTest, AResultStoredByAnOlderInstallationKeepsItsLettersThroughGet) {
    if (!serverDatabase_.empty()) GTEST_SKIP() << "an older installation's database is the file beside it";
    StopGateway();
    const std::filesystem::path file = dir / "richieste.fdb";
    std::filesystem::remove(file);
    const FbConnectParams older = CreateOlderDatabase(file.string());
    {
        FbAttachment att = FbAttachment::Attach(older);
        FbTransaction tra(att);
        FbStatement ins(att, tra,
                        "INSERT INTO richieste (TipoRichiesta, IdRichiesta, DataRichiesta, TipoRicerca, TipoTarga, "
                        "Targa, PFComNas, Stato, Esito, Risultato) VALUES ('F', '{OLDER}', CURRENT_DATE, 'T', 'A', "
                        "'AB123CD', ?, '1', '1', ?)");
        ins.Execute(tra, {std::string_view("Forl\xEC"),
                          FbBlobText{"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><comune>FORL\xCC</comune>"
                                     "<nome>NICOL\xD2</nome></r>"}});
        tra.Commit();
    }
    StartGateway();
    GatewayClient client(Port());
    const auto got = client.Call(kCmdGet, "{OLDER}");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, kStatusDone);
    const std::string text = Win1252ToUtf8(got->text);
    EXPECT_NE(text.find("ComuneNascita=\"Forl\u00EC\""), std::string::npos) << text;
    EXPECT_NE(text.find("FORL\u00CC&lt;/comune&gt;&lt;nome&gt;NICOL\u00D2"), std::string::npos) << text;
    EXPECT_EQ(text.find("&#65533;"), std::string::npos) << text;
}

TEST_F(FrontEndTest, TestAnswersAnyTextAndUnknownCommandsGetNoReply) {
    GatewayClient client(Port());
    for (const std::string& text : {std::string(""), std::string("qualsiasi"), std::string("\0\r\n", 3)}) {
        const auto reply = client.Call(kCmdTest, text);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, kStatusDone);
        EXPECT_EQ(reply->command, kCmdTest);
        EXPECT_EQ(reply->text, "RISPOSTA AL TEST DI CONNESSIONE");
    }
    EXPECT_FALSE(client.Call(5, "x", 300ms));
    EXPECT_FALSE(client.Call(255, "x", 300ms));
    EXPECT_TRUE(client.Call(kCmdTest, ""));
    EXPECT_NE(LogText().find("INVIO COMANDO TEST"), std::string::npos);
}

TEST_F(FrontEndTest, BadDocumentsAreLoggedUnansweredAndTheConnectionGoesOn) {
    GatewayClient client(Port());
    for (const std::string& text : {std::string("<Ricerche><Fast>"), std::string("<Altro/>"),
                                   std::string("<!DOCTYPE x [<!ENTITY a \"b\">]><Ricerche/>")}) {
        EXPECT_FALSE(client.Call(kCmdSend, text, 300ms)) << text;
        const auto test = client.Call(kCmdTest, "");
        ASSERT_TRUE(test) << text;
        EXPECT_EQ(test->status, kStatusDone);
    }
    EXPECT_EQ(worker_->Counts().fast, 0u);
    EXPECT_NE(LogText().find("IdTCPServer1Execute - Errore occorso : "), std::string::npos);
}

TEST_F(FrontEndTest, TextKeepsItsSingleByteCharactersAndQuotes) {
    GatewayClient client(Port());
    // Windows-1252: e grave, euro sign, an apostrophe in a surname.
    const std::string extra = "<AnagraficaFisica Cognome=\"D'Angelo\" Nome=\"Jos\xE8 \x80\"/>";
    const std::string id = client.Call(kCmdSend, Ricerche(Ricerca("AA111AA", DaysAgo(0), extra)))->text;
    FinishThroughStore(id);
    GatewayClient again(Port());
    const auto got = again.Call(kCmdGet, id);
    ASSERT_TRUE(got);
    EXPECT_NE(got->text.find("Cognome=\"D'Angelo\""), std::string::npos) << got->text;
    EXPECT_NE(got->text.find("Nome=\"Jos\xE8 \x80\""), std::string::npos) << got->text;
}

TEST_F(FrontEndTest, PasswordUpdateOfPendingEntriesRecomputesTheirCheckValue) {
    GatewayClient client(Port());
    const std::string id = client.Call(kCmdSend, Ricerche(Ricerca("AA111AA", DaysAgo(0))))->text;
    worker_->AggiornaPasswordCoda("mario", "nuova");
    const std::string xml = worker_->FastEntryXml(id);
    EXPECT_NE(xml.find("<PasswordUtente>nuova</PasswordUtente>"), std::string::npos) << xml;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(xml, m, std::regex(R"#(md5="([0-9A-F]{32})")#"))) << xml;
    // The value is over the element with empty id, stato and md5, then the constant.
    std::string blank = xml;
    blank = std::regex_replace(blank, std::regex(R"#(id="[^"]*")#"), "id=\"\"");
    blank = std::regex_replace(blank, std::regex(R"#(stato="[^"]*")#"), "stato=\"\"", std::regex_constants::format_first_only);
    blank = std::regex_replace(blank, std::regex(R"#(md5="[^"]*")#"), "md5=\"\"");
    EXPECT_EQ(m[1], Md5Esadecimale(blank + "5b1e0c7d93a4f2e86d0b3c9a71f4e258"));
    EXPECT_NE(xml.find("id=\"" + id + "\""), std::string::npos);
    EXPECT_NE(xml.find("stato=\"0\""), std::string::npos);

    worker_->AggiornaPasswordVpnCoda("vpnuser", "vpnnuova");
    EXPECT_NE(worker_->FastEntryXml(id).find("<PasswordCisco>vpnnuova</PasswordCisco>"), std::string::npos);
    // Stored rows follow, so a restart keeps the new passwords.
    Restart();
    const std::string reloaded = worker_->FastEntryXml(id);
    EXPECT_NE(reloaded.find("<PasswordUtente>nuova</PasswordUtente>"), std::string::npos) << reloaded;
    EXPECT_NE(reloaded.find("<PasswordCisco>vpnnuova</PasswordCisco>"), std::string::npos) << reloaded;
}

// A refused VPN login withdraws the user's pending searches, siblings of the
// refused request included, from the queues and the table alike: they stay
// withdrawn after a restart. Results already waiting stay collectable, other
// users' searches stay queued, and an empty VPN user withdraws nobody.
TEST_F(FrontEndTest, RefusedVpnUserLosesPendingSearchesForGoodAndKeepsFinishedOnes) {
    GatewayClient client(Port());
    const std::string finished = client.Call(kCmdSend, Ricerche(Ricerca("AA111AA", DaysAgo(0))))->text;
    FinishThroughStore(finished);
    GatewayClient after(Port());
    const std::string sibling =
        after.Call(kCmdSend, Ricerche(Ricerca("AB111AB", DaysAgo(0)), Ricerca("BB222BB", DaysAgo(0))))->text;
    std::string otherUser = Ricerca("CC333CC", DaysAgo(0));
    otherUser.replace(otherUser.find("vpnuser"), 7, "altro");
    const std::string other = after.Call(kCmdSend, Ricerche(otherUser))->text;
    std::string noUser = Ricerca("DD444DD", DaysAgo(0));
    noUser.replace(noUser.find("vpnuser"), 7, "");
    const std::string direct = after.Call(kCmdSend, Ricerche(noUser))->text;

    worker_->ScartaRichiesteUtenteCisco("", direct);
    EXPECT_EQ(after.Call(kCmdCheck, direct)->status, kStatusPending) << "an empty VPN user withdrew a search";
    worker_->ScartaRichiesteUtenteCisco("vpnuser", sibling);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before the restart" : "after the restart");
        GatewayClient again(Port());
        EXPECT_EQ(again.Call(kCmdCheck, sibling)->status, kStatusNotPresent);
        EXPECT_EQ(again.Call(kCmdCheck, finished)->status, kStatusDone);
        EXPECT_EQ(again.Call(kCmdCheck, other)->status, kStatusPending);
        EXPECT_EQ(again.Call(kCmdCheck, direct)->status, kStatusPending);
        if (round == 0) Restart();
    }
}

// A GET of the entry the worker still holds (completed, its cycle not yet
// ended) leaves it in the queue document only until the worker lets it go.
TEST_F(FrontEndTest, AResultCollectedWhileTheWorkerHoldsItLeavesTheDocument) {
    GatewayClient client(Port());
    const std::string id = client.Call(kCmdSend, Ricerche(Ricerca("HE111LD", DaysAgo(0))))->text;
    FinishThroughStore(id);
    worker_->HoldFinishedEntry(id);
    ASSERT_EQ(worker_->DocumentChildren(), 1u);
    GatewayClient again(Port());
    const auto got = again.Call(kCmdGet, id);
    ASSERT_TRUE(got && got->status == kStatusDone);
    // The GET ends after its reply's last byte; a second command on the same
    // connection is served only once it has.
    EXPECT_EQ(again.Call(kCmdCheck, id)->status, kStatusNotPresent);
    EXPECT_EQ(worker_->DocumentChildren(), 1u) << "removed while the worker still reads it";
    worker_->LetGoOfCurrentEntry();
    EXPECT_EQ(worker_->DocumentChildren(), 0u) << "the collected result stays in memory for good";
    EXPECT_EQ(again.Call(kCmdCheck, id)->status, kStatusNotPresent);
}

TEST_F(FrontEndTest, RestartBringsPendingAndFinishedSearchesBackIntoTheirQueues) {
    GatewayClient client(Port());
    const std::string fast = client.Call(kCmdSend, Ricerche(Ricerca("AA111AA", DaysAgo(0))))->text;
    const std::string slow = client.Call(kCmdSend, Ricerche("", Ricerca("BB222BB", DaysAgo(1))))->text;
    const std::string done = client.Call(kCmdSend, Ricerche(Ricerca("CC333CC", DaysAgo(0))))->text;
    FinishThroughStore(done);
    const auto counts = worker_->Counts();
    EXPECT_EQ(counts.fast, 1u);
    EXPECT_EQ(counts.slow, 1u);
    EXPECT_EQ(counts.output, 1u);
    GatewayClient again(Port());
    EXPECT_EQ(again.Call(kCmdCheck, fast)->status, kStatusPending);
    EXPECT_EQ(again.Call(kCmdCheck, slow)->status, kStatusPending);
    const auto got = again.Call(kCmdGet, done);
    ASSERT_TRUE(got);
    EXPECT_NE(got->text.find("<DataRichiesta>" + DaysAgo(0) + "</DataRichiesta>"), std::string::npos) << got->text;
}

TEST_F(FrontEndTest, ManyClientsSendingAndCheckingAtOnce) {
    constexpr int kClients = 64;
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::mutex idsMutex;
    std::vector<std::string> ids;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c)
        threads.emplace_back([&, c] {
            try {
                GatewayClient client(Port());
                // Each SEND commits its row while the others wait for the
                // worker's lock: on a loaded machine a client's turn can take
                // many seconds, so the cap on a reply is far above that.
                for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
                    const auto sent = client.Call(
                        kCmdSend, Ricerche(Ricerca("P" + std::to_string(c) + "X" + std::to_string(n), DaysAgo(0))),
                        120s);
                    if (!sent || sent->status != kStatusDone) { ++failures; return; }
                    const auto checked = client.Call(kCmdCheck, sent->text, 120s);
                    if (!checked || checked->status == kStatusNotPresent) { ++failures; return; }
                    std::lock_guard lock(idsMutex);
                    ids.push_back(sent->text);
                }
            } catch (const std::exception&) {
                ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(worker_->Counts().fast, ids.size());
    // Every acknowledged search is stored: all of them come back after a restart.
    Restart();
    EXPECT_EQ(worker_->Counts().fast, ids.size());
    GatewayClient client(Port());
    for (std::size_t i = 0; i < ids.size(); i += std::max<std::size_t>(1, ids.size() / 50))
        EXPECT_NE(client.Call(kCmdCheck, ids[i])->status, kStatusNotPresent) << ids[i];
}

}  // namespace
}  // namespace corvano::test
