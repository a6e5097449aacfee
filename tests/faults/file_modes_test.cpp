// The rights of every file the gateway and Lunvek write, under a umask that
// takes nothing away: personal data (database, dumps, backups) for the
// service's user only, logs for its user and group, a backup directory the
// gateway makes for its user only, and an operator's directory left as it is.
#include <sys/stat.h>

#include <csignal>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "tests/faults/fault_checks.h"
#include "tests/support/count_of.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

unsigned ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Runs `start` with the umask 000, as a careless init system might give.
template <typename Start>
auto WithOpenUmask(Start start) {
    const mode_t old = ::umask(0);
    auto result = start();
    ::umask(old);
    return result;
}

bool WaitForLines(GatewayInstallation& gw, const std::string& text, int count) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (CountOf(gw.DailyLog(), text) < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    return CountOf(gw.DailyLog(), text) >= count;
}

TEST(FileModes, EveryFileTheServicesWriteHasItsRightsWhateverTheUmask) {
    GatewayInstallation gw;
    gw.StartRegistry();
    const fs::path shared = gw.Dir() / "shared-backups";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string ini = "[VREX]\nTempoControllo=20\nErroriLogMaxKB=1\n";
    gw.WriteIni(ini);
    ASSERT_TRUE(WithOpenUmask([&] { return gw.StartGateway(); })) << gw.GatewayOutput();

    // A vehicle search (request.xml, soap_response.xml) and a person search (pf.xml).
    for (const std::string& what :
         {std::string("<TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"AB123CD\"/>"),
          std::string("<TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"ROSSI\" Nome=\"MARIO\" "
                      "ComuneNascita=\"ROMA\" SiglaProvinciaNascita=\"RM\" DataNascita=\"01/02/1970\"/>")}) {
        std::string ricerca = gw.PlateSearch("AB123CD", false);
        ricerca.replace(ricerca.find("<TipoRicerca"), ricerca.find("</Ricerca>") - ricerca.find("<TipoRicerca"), what);
        const auto sent = gw.Call(0, InFast(ricerca));
        ASSERT_TRUE(sent && sent->status == 2);
        EXPECT_EQ(CollectOnce(gw, sent->text).substr(0, 2), "1|") << what;
    }

    // A backup into the default directory, which the gateway creates, and
    // one into an operator's shared directory.
    gw.Gateway().Signal(SIGHUP);
    ASSERT_TRUE(WaitForLines(gw, "Backup del database completato", 1)) << gw.DailyLog();
    gw.WriteIni(ini + "CartellaBackup=" + shared.string() + "\n");
    gw.Gateway().Signal(SIGHUP);
    ASSERT_TRUE(WaitForLines(gw, "Backup del database completato", 2)) << gw.DailyLog();
    // Backups that fail fill errori.log until it is rotated.
    gw.WriteIni(ini + "CartellaBackup=" + (gw.Dir() / "VrexWsService.ini" / "sotto").string() + "\n");
    for (int n = 1; !fs::exists(gw.Dir() / "errori.log.1") && n <= 30; ++n) {
        gw.Gateway().Signal(SIGHUP);
        ASSERT_TRUE(WaitForLines(gw, "Backup del database non riuscito", n)) << gw.DailyLog();
    }
    ASSERT_TRUE(fs::exists(gw.Dir() / "errori.log.1"));
    ASSERT_TRUE(fs::exists(gw.Dir() / "errori.log"));

    // A restart on the same day keeps the day's log under another name.
    ASSERT_TRUE(gw.Gateway().Stop());
    ASSERT_TRUE(WithOpenUmask([&] { return gw.StartGateway(); })) << gw.GatewayOutput();
    ASSERT_TRUE(gw.Gateway().Stop());

    // Lunvek's daily log.
    fs::copy_file(LUNVEK_PATH, gw.Dir() / "Lunvek");
    const uint16_t lunvekPort = FreeTcpPort();
    ChildProcess lunvek;
    ASSERT_TRUE(WithOpenUmask([&] {
        return lunvek.Start(gw.Dir() / "Lunvek", {"/l:1", "/p:" + std::to_string(lunvekPort)},
                            {{"CORVANO_SETTINGS", (gw.Dir() / "no-settings.ini").string()}}, gw.Dir() / "lunvek.out");
    }));
    bool up = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s; !up && std::chrono::steady_clock::now() < deadline;) {
        try {
            FrameClient probe;
            probe.Connect("127.0.0.1", lunvekPort, 200ms);
            up = true;
        } catch (const FrameClientError&) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_TRUE(up) << ReadFile(gw.Dir() / "lunvek.out");
    lunvek.Stop();

    // What the test itself put there, or the simulators and the harness wrote.
    const std::set<std::string> harness{"VrexWsService", "Lunvek", "vpnCiscoCorvano_4_9.dll", "sim.conf", "trace.log",
                                        "VrexWsService.ini", "gateway.out", "registry-sim.out", "lunvek.out"};
    const struct {
        const char* pattern;  // the path under the installation
        unsigned mode;
    } expected[] = {
        {"richieste\\.fdb", 0600},
        {"request\\.xml|soap_response\\.xml|pf\\.xml", 0600},
        {"vrex\\d{8}\\.log", 0640},
        {"vrex\\d{8}_\\d{6}(_\\d+)?\\.log", 0640},
        {"Lunvek\\d{8}\\.log", 0640},
        {"errori\\.log", 0640},
        {"errori\\.log\\.[1-3]", 0640},
        {"backup", 0700},
        {"backup/richieste-\\d{8}-\\d{6}\\.fbk", 0600},
        {"shared-backups", 01777},  // the operator's: never changed
        {"shared-backups/richieste-\\d{8}-\\d{6}\\.fbk", 0600},
    };
    std::map<std::string, int> seen;
    for (const auto& entry : fs::recursive_directory_iterator(gw.Dir())) {
        const std::string name = fs::relative(entry.path(), gw.Dir()).string();
        if (harness.count(name)) continue;
        bool known = false;
        for (const auto& e : expected) {
            if (!std::regex_match(name, std::regex(e.pattern))) continue;
            known = true;
            ++seen[e.pattern];
            EXPECT_EQ(ModeOf(entry.path()), e.mode) << name << std::oct << " is " << ModeOf(entry.path())
                                                    << ", expected " << e.mode;
        }
        EXPECT_TRUE(known) << "a file no row expects: " << name << std::oct << " (mode " << ModeOf(entry.path())
                           << ")";
    }
    for (const auto& e : expected) EXPECT_GT(seen[e.pattern], 0) << "nothing written matches " << e.pattern;
}

}  // namespace
}  // namespace corvano::test
