// A gateway whose DataBase names a Firebird server database (run under
// tests/firebird_server/with_firebird_server.sh; skipped otherwise): a second
// gateway on the same database is refused with a message naming the first,
// and connects once the first is gone, even killed.
#include <signal.h>

#include <chrono>
#include <thread>

#include "common/text_encoding.h"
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

}  // namespace
}  // namespace corvano::test
