// SEND stores the searches of a request whole or refuses the request with a
// reply that says why; and the changes a password change or a refused VPN
// login makes to the queues and the rows never interleave with a SEND.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"
#include "tests/core/gateway_fixture.h"
#include "tests/support/count_of.h"

namespace corvano::test {
namespace {

// The processing loop never runs here: the queues and rows are what the
// commands left.
class SendStoreTest : public GatewayFixture {
protected:
    SendStoreTest() { runWorker_ = false; }
    void Sql(const std::string& sql) {
        FbAttachment att = FbAttachment::Attach({DatabaseLocation(), "SYSDBA", "quillfern"});
        FbTransaction tra(att);
        att.ExecuteImmediate(tra, sql);
        tra.Commit();
    }
    // Stored rows, looked at with the gateway stopped.
    int Rows() {
        FbAttachment att = FbAttachment::Attach({DatabaseLocation(), "SYSDBA", "quillfern"});
        FbTransaction tra(att);
        FbStatement query(att, tra, "SELECT COUNT(*) AS N FROM richieste");
        FbCursor rows = query.Open(tra);
        rows.Fetch();
        return std::stoi(rows.Text("N"));
    }
    void ExpectNothingKept(const std::string& why) {
        SCOPED_TRACE(why);
        EXPECT_EQ(worker_->Counts().fast + worker_->Counts().slow, 0u);
        EXPECT_EQ(worker_->DocumentChildren(), 0u);
        StopGateway();
        EXPECT_EQ(Rows(), 0);
        StartGateway();
        EXPECT_EQ(worker_->Counts().fast + worker_->Counts().slow, 0u);
    }
};

constexpr const char* kLongestInfraction =
    "USO_INDEBITO_DI_TELEFONO_CELLULARE_O_DI_ALTRI_DISPOSITIVI_DI_COMUNICAZIONE_DURANTE_LA_GUIDA";

TEST_F(SendStoreTest, ValuesAsLongAsTheInfractionTableAndAKeyOf300AreStoredWhole) {
    GatewayClient client(Port());
    const std::string key(300, 'K');
    const auto sent = client.Call(kCmdSend, Ricerche(Ricerca("ZH12345", DaysAgo(0),
                                                             std::string("<TipoInfrazioneEstero>") + kLongestInfraction +
                                                                 "</TipoInfrazioneEstero><GoogleTranslateApiKey>" + key +
                                                                 "</GoogleTranslateApiKey>")));
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, kStatusDone) << sent->text;
    Restart();
    const std::string xml = worker_->FastEntryXml(sent->text);
    EXPECT_NE(xml.find(kLongestInfraction), std::string::npos) << xml;
    EXPECT_NE(xml.find(key), std::string::npos) << xml;
}

// A value longer than its column refuses the whole request before anything
// is stored; so does a database that refuses any of its rows.
TEST_F(SendStoreTest, ARequestThatCannotBeStoredIsRefusedWholeWithItsReason) {
    GatewayClient client(Port());
    const std::string tooLong = "<TipoInfrazioneEstero>" + std::string(201, 'X') + "</TipoInfrazioneEstero>";
    const auto refused = client.Call(
        kCmdSend, Ricerche(Ricerca("OK1", DaysAgo(0)) + Ricerca("LONG1", DaysAgo(0), tooLong), Ricerca("OK2", DaysAgo(0))));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, kStatusNotPresent);
    EXPECT_EQ(refused->text, std::string(kSendRefusedPrefix) +
                                 "valore troppo lungo in TipoInfrazioneEstero: 201 caratteri, al massimo 200</xml>");
    EXPECT_NE(LogText().find("SEND - Richiesta non memorizzata : valore troppo lungo in TipoInfrazioneEstero"),
              std::string::npos);
    ExpectNothingKept("too long");

    // The database refuses the second row: the first one goes too.
    StopGateway();
    Sql("CREATE EXCEPTION E_RIFIUTATA 'riga rifiutata dalla prova'");
    Sql("CREATE TRIGGER T_RIFIUTA FOR richieste BEFORE INSERT AS BEGIN "
        "IF (NEW.Targa = 'FAIL2') THEN EXCEPTION E_RIFIUTATA; END");
    StartGateway();
    GatewayClient again(Port());
    const auto failed = again.Call(kCmdSend, Ricerche(Ricerca("OK1", DaysAgo(0)), Ricerca("FAIL2", DaysAgo(0))));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, kStatusNotPresent);
    EXPECT_EQ(failed->text.rfind(std::string(kSendRefusedPrefix) + "errore del database: ", 0), 0u) << failed->text;
    EXPECT_NE(failed->text.find("riga rifiutata dalla prova"), std::string::npos) << failed->text;
    EXPECT_NE(LogText().find("SEND - Richiesta non memorizzata : errore del database: "), std::string::npos);
    ExpectNothingKept("refused by the database");

    // The next request is stored as usual.
    GatewayClient last(Port());
    const auto stored = last.Call(kCmdSend, Ricerche(Ricerca("OK3", DaysAgo(0))));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, kStatusDone);
    EXPECT_EQ(last.Call(kCmdCheck, stored->text)->status, kStatusPending);
}

// Runs `change` on another thread from inside SEND, after its searches are
// stored and before they are queued, and lets SEND go on only once the change
// waits for the worker's lock (or, were it not to take it, has finished).
// Returns whether it had to wait.
class ChangeDuringSend {
public:
    ChangeDuringSend(TestWorker& worker, std::function<void()> change) : worker_(worker), change_(std::move(change)) {
        worker_.SetCriticalWaitHook([this] {
            std::lock_guard lock(mutex_);
            waited_ = true;
            cv_.notify_all();
        });
        worker_.SetSendStoredHook([this] {
            thread_ = std::thread([this] {
                change_();
                std::lock_guard lock(mutex_);
                finished_ = true;
                cv_.notify_all();
            });
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return waited_ || finished_; });
        });
    }
    ~ChangeDuringSend() {
        if (thread_.joinable()) thread_.join();
        worker_.SetSendStoredHook(nullptr);
        worker_.SetCriticalWaitHook(nullptr);
    }
    // After SEND has replied: waits for the change to end.
    bool Waited() {
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        return waited_;
    }

private:
    TestWorker& worker_;
    std::function<void()> change_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool waited_ = false, finished_ = false;
    std::thread thread_;
};

// A password change finishing while a SEND of the same user is between its
// insert and its queueing: the update waits for the SEND, then changes the
// queued search and its row alike.
TEST_F(SendStoreTest, APasswordChangeNeverFallsBetweenTheInsertAndTheQueueingOfASend) {
    for (const bool vpn : {true, false}) {
        SCOPED_TRACE(vpn ? "VPN password" : "registry password");
        GatewayClient client(Port());
        std::string id;
        {
            ChangeDuringSend change(*worker_, [&] {
                if (vpn)
                    worker_->AggiornaPasswordVpnCoda("vpnuser", "nuova-vpn");
                else
                    worker_->AggiornaPasswordCoda("mario", "nuova-vrex");
            });
            const auto sent = client.Call(kCmdSend, Ricerche(Ricerca("PW1", DaysAgo(0))));
            ASSERT_TRUE(sent && sent->status == kStatusDone);
            id = sent->text;
            EXPECT_TRUE(change.Waited()) << "the update ran inside the SEND";
        }
        const std::string expected =
            vpn ? "<PasswordCisco>nuova-vpn</PasswordCisco>" : "<PasswordUtente>nuova-vrex</PasswordUtente>";
        EXPECT_NE(worker_->FastEntryXml(id).find(expected), std::string::npos) << "in memory";
        Restart();
        EXPECT_NE(worker_->FastEntryXml(id).find(expected), std::string::npos) << "in the row";
    }
}

// The same for the withdrawal after a refused VPN login: the search being
// sent is withdrawn from the queue and the table together, or from neither.
TEST_F(SendStoreTest, AWithdrawalNeverFallsBetweenTheInsertAndTheQueueingOfASend) {
    GatewayClient client(Port());
    std::string id;
    {
        ChangeDuringSend change(*worker_, [&] { worker_->ScartaRichiesteUtenteCisco("vpnuser", "{REFUSED}"); });
        const auto sent = client.Call(kCmdSend, Ricerche(Ricerca("W1", DaysAgo(0))));
        ASSERT_TRUE(sent && sent->status == kStatusDone);
        id = sent->text;
        EXPECT_TRUE(change.Waited()) << "the withdrawal ran inside the SEND";
    }
    EXPECT_EQ(client.Call(kCmdCheck, id)->status, kStatusNotPresent);
    Restart();
    GatewayClient again(Port());
    EXPECT_EQ(again.Call(kCmdCheck, id)->status, kStatusNotPresent) << "withdrawn in memory, back from the table";
}

}  // namespace
}  // namespace corvano::test
