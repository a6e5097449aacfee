// A gateway whose DataBase names a Firebird server database (run under
// tests/firebird_server/with_firebird_server.sh; skipped otherwise): a second
// gateway on the same database is refused with a message naming the first,
// and connects once the first is gone, even killed.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/text_encoding.h"
#include "gateway/store/fb_client.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/support/esito_of.h"
#include "tests/support/server_database.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

TEST(ServerDatabaseTest, ASecondGatewayOnTheSameDatabaseIsRefusedUntilTheFirstIsGone) {
    if (ServerLocation().empty()) GTEST_SKIP() << "no Firebird server (run under with_firebird_server.sh)";
    GatewayInstallation first;
    first.StartRegistry();
    first.WriteIni("[VREX]\nTempoControllo=3600000\n");
    ASSERT_TRUE(first.StartGateway()) << first.GatewayOutput();
    const std::string pending = first.SendPlate("AB123CD");
    ASSERT_FALSE(pending.empty());

    GatewayInstallation second;
    second.WriteIni("[VREX]\nTempoControllo=20\nDataBase=" + first.ServerDatabase() + "\n");
    ASSERT_TRUE(second.StartGateway()) << second.GatewayOutput();
    EXPECT_NE(second.DailyLog().find("Impossibile connettersi al database."), std::string::npos);
    const std::string errors = Win1252ToUtf8(ReadFile(second.Dir() / "errori.log"));
    EXPECT_NE(errors.find("è già in uso da un altro VrexWsService"), std::string::npos) << errors;
    EXPECT_NE(errors.find("pid " + std::to_string(first.Gateway().Pid())), std::string::npos) << errors;
    // The second one does not see, take or run the first one's searches.
    EXPECT_EQ(second.Call(1, pending)->status, 1);
    EXPECT_EQ(first.Call(1, pending)->status, 3);
    second.Gateway().Stop();

    // The first one killed: its attachment goes with its process, and a
    // gateway started then takes the database over with the pending search.
    first.Gateway().Kill();
    bool connected = false;
    for (int attempt = 0; attempt < 20 && !connected; ++attempt) {
        std::filesystem::remove(second.Dir() / "errori.log");
        ASSERT_TRUE(second.StartGateway()) << second.GatewayOutput();
        connected = ReadFile(second.Dir() / "errori.log").empty();
        if (!connected) {
            second.Gateway().Stop();
            std::this_thread::sleep_for(250ms);
        }
    }
    ASSERT_TRUE(connected) << ReadFile(second.Dir() / "errori.log");
    ASSERT_EQ(second.WaitDone(pending, 30s), 2);
    const auto got = second.Call(2, pending);
    ASSERT_TRUE(got && got->status == 2);
    EXPECT_EQ(EsitoOf(got->text).substr(0, 1), "1") << got->text;
}

// An attachment that the server lists as made by the program `process`, as
// this test can make one: the client library sends the program name it is
// given but always its own process id. Named after a gateway, the listing is
// that of a gateway whose process id now belongs to another program (this
// test): a gateway gone from this machine, as one killed a moment ago looks
// until the server has noticed its closed connection. (A process id that is
// free is the other way a holder counts as gone; DatabaseInUse's table tests
// both.)
class ListedAttachment {
public:
    ListedAttachment(const std::string& database, const std::string& process) {
        FbStatus st;
        FbRef<Firebird::IXpbBuilder> dpb(FbUtil()->getXpbBuilder(st.get(), Firebird::IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(st.get(), isc_dpb_user_name, "SYSDBA");
        dpb->insertString(st.get(), isc_dpb_password, "quillfern");
        dpb->insertString(st.get(), isc_dpb_process_name, process.c_str());
        st.Check();
        att_ = FbProvider()->attachDatabase(st.get(), database.c_str(), dpb->getBufferLength(st.get()),
                                            dpb->getBuffer(st.get()));
        st.Check();
    }
    ~ListedAttachment() { Detach(); }
    void Detach() {
        if (att_ == nullptr) return;
        FbStatus st;
        att_->detach(st.get());
        if (st.HasError()) att_->release();
        att_ = nullptr;
    }

private:
    Firebird::IAttachment* att_ = nullptr;
};

// Restarted right after a crash, the gateway finds its predecessor's
// attachment still listed: it waits for the server to let it go, then takes
// the database over. (A listed gateway that still runs is refused at once:
// the test above.)
TEST(ServerDatabaseTest, ARestartWaitsForTheServerToDropTheKilledGatewaysAttachment) {
    if (ServerLocation().empty()) GTEST_SKIP() << "no Firebird server (run under with_firebird_server.sh)";
    GatewayInstallation gw;
    gw.StartRegistry();
    gw.WriteIni("[VREX]\nTempoControllo=20\n");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const std::string pending = gw.SendPlate("AB123CD");
    ASSERT_FALSE(pending.empty());
    gw.Gateway().Stop();

    ListedAttachment killed(gw.ServerDatabase(), (gw.Dir() / "VrexWsService").string());
    std::thread release([&] {
        std::this_thread::sleep_for(1500ms);
        killed.Detach();
    });
    const auto started = std::chrono::steady_clock::now();
    const bool up = gw.StartGateway();
    release.join();
    ASSERT_TRUE(up) << gw.GatewayOutput();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1400ms) << "the gateway did not wait";
    EXPECT_EQ(ReadFile(gw.Dir() / "errori.log"), "");
    const std::string log = Win1252ToUtf8(gw.DailyLog());
    EXPECT_NE(log.find("attesa che il server rilasci la sua connessione"), std::string::npos) << log;
    EXPECT_NE(log.find("Il server ha rilasciato la connessione del VrexWsService terminato"), std::string::npos)
        << log;
    ASSERT_EQ(gw.WaitDone(pending, 30s), 2);
}

// The other branch: a gone gateway's attachment that the server keeps past
// the wait (30 s) refuses the connection, saying why, and the gateway serves
// without its database (no SEND is accepted).
TEST(ServerDatabaseTest, AGoneGatewaysAttachmentKeptPastTheWaitRefusesTheConnection) {
    if (ServerLocation().empty()) GTEST_SKIP() << "no Firebird server (run under with_firebird_server.sh)";
    GatewayInstallation gw;
    gw.StartRegistry();
    gw.WriteIni("[VREX]\nTempoControllo=20\n");
    ListedAttachment kept(gw.ServerDatabase(), (gw.Dir() / "VrexWsService").string());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(gw.StartGateway({}, 60s)) << gw.GatewayOutput();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30s);
    const std::string errors = Win1252ToUtf8(ReadFile(gw.Dir() / "errori.log"));
    EXPECT_NE(errors.find("è già in uso da un altro VrexWsService"), std::string::npos) << errors;
    EXPECT_NE(errors.find("pid " + std::to_string(getpid())), std::string::npos) << errors;
    EXPECT_NE(errors.find("il processo è terminato, ma il server non ha rilasciato la sua connessione entro 30 "
                          "secondi"),
              std::string::npos)
        << errors;
    const std::string log = Win1252ToUtf8(gw.DailyLog());
    EXPECT_NE(log.find("attesa che il server rilasci la sua connessione"), std::string::npos) << log;
    EXPECT_EQ(log.find("Il server ha rilasciato"), std::string::npos) << log;
    EXPECT_NE(log.find("Impossibile connettersi al database."), std::string::npos) << log;
    EXPECT_TRUE(gw.SendPlate("AB123CD").empty()) << "a SEND was acknowledged without a database";
}

}  // namespace
}  // namespace corvano::test
