// A gateway whose DataBase names a Firebird server database (run under
// tests/firebird_server/with_firebird_server.sh; skipped otherwise): a second
// gateway on the same database is refused with a message naming the first,
// and connects once the first is gone, even killed.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/text_encoding.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/support/esito_of.h"
#include "gateway/store/fb_client.h"
#include "tests/support/ended_process.h"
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

// An attachment that the server lists as made by `process` with process id
// `pid`, as a gateway killed a moment ago leaves behind until the server has
// noticed its closed connection.
class ListedAttachment {
public:
    ListedAttachment(const std::string& database, const std::string& process, pid_t pid) {
        FbStatus st;
        FbRef<Firebird::IXpbBuilder> dpb(FbUtil()->getXpbBuilder(st.get(), Firebird::IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(st.get(), isc_dpb_user_name, "SYSDBA");
        dpb->insertString(st.get(), isc_dpb_password, "quillfern");
        dpb->insertString(st.get(), isc_dpb_process_name, process.c_str());
        dpb->insertInt(st.get(), isc_dpb_process_id, pid);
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
    const std::string program = (gw.Dir() / "VrexWsService").string();

    {
        ListedAttachment killed(gw.ServerDatabase(), program, EndedProcessId());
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
        gw.Gateway().Stop();
    }
}

}  // namespace
}  // namespace corvano::test
