// A backup of the request database taken while the gateway runs (SIGHUP),
// restored with gbak into a fresh installation that then serves every search
// the backup held.
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/gateway/gateway_installation.h"
#include "tests/support/esito_of.h"
#include "tests/support/required_tool.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kGbak = "/usr/bin/gbak";

// The one finished backup in `dir`, waited for up to `limit`.
std::filesystem::path WaitForBackup(const std::filesystem::path& dir, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".fbk") return it->path();
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

TEST(GatewayBackupTest, BackupWhileRunningRestoresIntoAFreshInstallationWithEveryPendingSearch) {
    CORVANO_REQUIRE_TOOL(std::filesystem::exists(kGbak), kGbak << " missing (package firebird3.0-utils)");
    GatewayInstallation live;
    // The worker waits an hour before it takes a search: they stay pending.
    live.WriteIni("[VREX]\nTempoControllo=3600000\n");
    live.StartRegistry();
    ASSERT_TRUE(live.StartGateway()) << live.GatewayOutput();
    std::vector<std::string> ids;
    for (const std::string plate : {"AB123CD", "EF456GH", "IL789MN"}) {
        ids.push_back(live.SendPlate(plate));
        ASSERT_FALSE(ids.back().empty());
        ASSERT_EQ(live.Call(1, ids.back())->status, 3);
    }

    live.Gateway().Signal(SIGHUP);
    const auto backup = WaitForBackup(live.Dir() / "backup", 60s);
    ASSERT_FALSE(backup.empty()) << live.GatewayOutput() << ReadFile(live.Dir() / "errori.log");
    EXPECT_EQ(backup.filename().string().rfind("richieste-", 0), 0u) << backup;
    EXPECT_EQ(std::filesystem::status(backup).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(live.DailyLog().find("Backup del database completato : " + backup.string()), std::string::npos);
    // The gateway went on: it still has its searches and takes new ones.
    EXPECT_EQ(live.Call(1, ids[0])->status, 3);
    const std::string later = live.SendPlate("OP012QR");
    ASSERT_FALSE(later.empty());
    EXPECT_TRUE(live.Gateway().Running());

    // Restore into a fresh installation and start it there.
    GatewayInstallation fresh;
    ChildProcess gbak;
    ASSERT_TRUE(gbak.Start(kGbak,
                           {"-c", backup.string(), (fresh.Dir() / "richieste.fdb").string(), "-user", "SYSDBA",
                            "-password", "quillfern"},
                           {}, fresh.Dir() / "gbak.out"));
    const auto status = gbak.Wait(60s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << ReadFile(fresh.Dir() / "gbak.out");
    ASSERT_TRUE(fresh.StartGateway()) << fresh.GatewayOutput();
    for (const std::string& id : ids) {
        ASSERT_EQ(fresh.WaitDone(id, 30s), 2) << id << fresh.DailyLog();
        const auto got = fresh.Call(2, id);
        ASSERT_TRUE(got && got->status == 2);
        EXPECT_EQ(EsitoOf(got->text).substr(0, 1), "1") << got->text;
    }
    // What came after the backup is not in it.
    EXPECT_EQ(fresh.Call(1, later)->status, 1);
    EXPECT_EQ(ReadFile(fresh.Dir() / "errori.log"), "");
}

TEST(GatewayBackupTest, AFailedBackupIsReportedAndTheGatewayGoesOn) {
    GatewayInstallation gw;
    WriteFile(gw.Dir() / "not-a-directory", "x");
    gw.WriteIni("[VREX]\nTempoControllo=20\nCartellaBackup=not-a-directory/backup\n");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    gw.Gateway().Signal(SIGHUP);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ReadFile(gw.Dir() / "errori.log").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    const std::string errors = ReadFile(gw.Dir() / "errori.log");
    EXPECT_NE(errors.find("Backup del database non riuscito : impossibile creare la cartella di backup"),
              std::string::npos)
        << errors;
    EXPECT_NE(gw.DailyLog().find("Backup del database non riuscito"), std::string::npos);
    const auto test = gw.Call(4, "");
    ASSERT_TRUE(test);
    EXPECT_EQ(test->status, 2);
}

}  // namespace
}  // namespace corvano::test
