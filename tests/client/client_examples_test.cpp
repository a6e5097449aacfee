// Every document of examples/ sent through the client library by its C
// example program (corvano_collect), against the real gateway and
// registry-sim: the Linux build, and the Windows build under Wine, all
// examples in one run of one program, after its checks of the library's
// answers to error cases (a refused connection, a deadline, a broken document).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gateway/gateway_installation.h"
#include "tests/support/free_port.h"
#include "tests/support/required_tool.h"
#include "tests/vpnlink/lunvek_process.h"

namespace corvano {
namespace {

namespace fs = std::filesystem;

// The address the examples name for the registry. Arguments passes it after --replace, followed by
// the registry-sim's real address, so the requests go to the simulator.
constexpr const char* kDemoRegistry = "http://127.0.0.1:8088/";

// What each example's result document holds (the VPN password change: is).
const std::map<std::string, std::string> kExpected = {
    {"ricerca-autoveicolo.xml", "<dettaglioAutoveicoloComproprietariTrasferimentiResResponse"},
    {"ricerca-motoveicolo.xml", "dettaglioMotoveicoloComproprietariTrasferimentiResResponse"},
    {"ricerca-ciclomotore.xml", "dettaglioCiclomotoreComproprietariTrasferimentiResResponse"},
    {"ricerca-rimorchio.xml", "dettaglioRimorchioEstesoResponse"},
    {"ricerca-targa-prova.xml", "dettaglioTargaProvaResponse"},
    {"ricerca-telaio.xml", "dettaglioMotoveicoloComproprietariTrasferimentiResResponse"},
    {"ricerca-patente.xml", "dettaglioPatenteAdattamentiEOstativiResponse"},
    {"ricerca-persona-fisica.xml", "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaResponse"},
    {"ricerca-persona-giuridica.xml", "dettaglioPersonaGiuridicaListaVeicoliCompletaResponse"},
    {"ricerca-assicurazione.xml", "verificaAssicurazioneResponse"},
    {"ricerca-assicurazione-revisione.xml", "verificaAssicurazioneScadenzaRevisioneResponse"},
    {"ricerca-assicurazione-dati-anagrafici.xml", "verificaAssicurazioneDatiAnagraficiResponse"},
    {"ricerca-veicolo-estero.xml", "GetCBEOwnerHolderByRegNumAndDateForInfoResponse"},
    {"cambio-password.xml", "rispostaCambioPassword"},
    {"cambio-password-vpn.xml", "0"},
};

// One result block of corvano_collect's output: the part of its "== " header line from "esito="
// on, and every line printed after that header up to the next one.
struct Collected {
    std::string esito;  // "esito=1 code=0"
    std::string document;
};

// The results corvano_collect printed, by file name.
std::map<std::string, std::vector<Collected>> ParseCollected(const std::string& output) {
    std::map<std::string, std::vector<Collected>> results;
    std::istringstream in(output);
    std::string line;
    // Points at the newest entry of the map. It is set again after each push_back, so a vector
    // that grows never leaves it pointing at a moved element. Lines before the first header are
    // dropped while it is still null.
    Collected* current = nullptr;
    while (std::getline(in, line)) {
        // Lines from the Windows build may end in CR LF. Stripping the CR lets both builds parse
        // alike and keeps it out of the documents.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // This is a starts-with test. rfind anchored at 0 only looks for the prefix at the start
        // of the line.
        if (line.rfind("== ", 0) == 0) {
            const auto space = line.find(' ', 3);
            // The path runs from just after "== " to the next space. filename() keeps only the
            // last part, so "== Z:/src/examples/ricerca-patente.xml esito=1 code=0" gives the key
            // "ricerca-patente.xml", the same key the Linux path gives.
            const std::string file = fs::path(line.substr(3, space - 3)).filename().string();
            const auto esito = line.find("esito=");
            // Each header adds an entry rather than replacing one, so a file reported twice shows
            // as two results and fails the size check in ExpectEveryExampleCollected. A header
            // without "esito=" gets an empty esito.
            results[file].push_back({esito == std::string::npos ? "" : line.substr(esito), ""});
            current = &results[file].back();
        } else if (current != nullptr) {
            // Each line is stored with its newline restored, so a document printed as the single
            // line "0" becomes "0\n".
            current->document += line + "\n";
        }
    }
    return results;
}

class ExamplesThroughTheLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The gateway's simulator accepts demo:demo and confirms password changes. The Lunvek
        // simulator below accepts mario:pw, the same user and password that Arguments passes after
        // --vpn.
        gateway_.SimConfig("accept=demo:demo\nconfirm_password_change=1\n");
        gateway_.StartRegistry();
        ASSERT_TRUE(gateway_.StartGateway()) << gateway_.GatewayOutput();
        lunvek_.SimConfig("accept=mario:pw\n");
        // The port is picked at run time. It is given to Lunvek as /p: and kept in lunvekPort_ for
        // the --vpn argument.
        lunvekPort_ = test::FreeTcpPort();
        ASSERT_TRUE(lunvek_.Start({"/p:" + std::to_string(lunvekPort_)}, lunvekPort_)) << lunvek_.Output();
    }

    // The program's arguments: gateway, address replacement, every example.
    std::string Arguments(const std::string& pathPrefix) const {
        std::string args = "127.0.0.1 " + std::to_string(gateway_.Port()) + " --check --vpn " +
                           std::to_string(lunvekPort_) + " mario pw --replace " + kDemoRegistry +
                           " http://127.0.0.1:" + std::to_string(gateway_.RegistryPort()) + "/";
        // Every key of kExpected is passed once, in the map's sorted order. A prefix of "Z:" turns
        // the absolute Linux path into Wine's drive path.
        for (const auto& [file, expected] : kExpected) args += " " + pathPrefix + (fs::path(EXAMPLES_DIR) / file).string();
        return args;
    }

    int Run(const std::string& command, std::string& output) {
        const fs::path log = gateway_.Dir() / "collect.out";
        // stdin comes from /dev/null, so the program cannot wait on input. stdout and stderr go to
        // one file, which each call overwrites.
        const int status = std::system((command + " >" + log.string() + " 2>&1 </dev/null").c_str());
        output = test::ReadFile(log);
        // A program ended by a signal gives -1, which fails the callers' checks that the result is
        // 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void ExpectEveryExampleCollected(const std::string& output) {
        // The checks of error cases came first, eight of them, then eight of
        // Lunvek's, all held.
        std::size_t checks = 0;
        // Every occurrence of "check " in the whole output is counted, including any inside result
        // documents.
        for (std::size_t at = output.find("check "); at != std::string::npos; at = output.find("check ", at + 1))
            ++checks;
        EXPECT_EQ(checks, 16u) << output;
        const auto refused = output.find("vpn refused: ");
        ASSERT_NE(refused, std::string::npos) << output;
        // "vpn refused: " is 13 characters long, so this index is the first character after it. A
        // newline there means the refusal line has no status text.
        EXPECT_NE(output[refused + 13], '\n') << "a refusal without its status text";
        EXPECT_EQ(output.find("FAILED"), std::string::npos) << output;
        const auto results = ParseCollected(output);
        for (const auto& [file, expected] : kExpected) {
            const auto at = results.find(file);
            ASSERT_NE(at, results.end()) << file << " has no result in\n" << output;
            ASSERT_EQ(at->second.size(), 1u) << file;
            const Collected& c = at->second.front();
            EXPECT_EQ(c.esito, "esito=1 code=0") << file << "\n" << c.document;
            // The VPN password change returns the bare document "0". It is compared whole, because
            // as a substring "0" would be found in almost any document.
            if (expected == "0") {
                EXPECT_EQ(c.document, "0\n") << file;
            } else {
                EXPECT_NE(c.document.find(expected), std::string::npos) << file << "\n" << c.document;
            }
        }
    }

    test::GatewayInstallation gateway_;
    test::LunvekInstallation lunvek_;
    uint16_t lunvekPort_ = 0;
};

TEST_F(ExamplesThroughTheLibrary, CProgramOnLinux) {
    std::string output;
    const int rc = Run(std::string(COLLECT_PATH) + " " + Arguments(""), output);
    ASSERT_EQ(rc, 0) << output;
    // The output must report the library with a version beginning "1.".
    EXPECT_NE(output.find("library 1."), std::string::npos) << output;
    ExpectEveryExampleCollected(output);
}

// The Windows build is made by the plain build's test set-up only: the
// sanitizers' instrumentation does not reach Windows.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(ExamplesThroughTheLibrary, WindowsProgramUnderWine) {
    const fs::path exe = fs::path(CLIENT_WINDOWS_DIR) / "corvano_collect.exe";
    // The test needs both the cross-built program and a wine command on PATH.
    CORVANO_REQUIRE_TOOL(fs::exists(exe) && std::system("command -v wine >/dev/null 2>&1") == 0,
                         "MinGW-w64 or Wine is not installed: no " << exe << " to run");
    // One Wine process for all the examples; Wine's Z: drive is the root.
    const std::string env = "WINEPREFIX=" + std::string(WINE_PREFIX) +
                            " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY= ";
    std::string output;
    const int rc = Run(env + "wine " + exe.string() + " " + Arguments("Z:"), output);
    std::string ignored;
    // The wineserver is stopped before the assertions, so it is stopped even when an ASSERT ends
    // the test. Its output overwrites collect.out, which has already been read.
    Run("WINEPREFIX=" + std::string(WINE_PREFIX) + " wineserver -k", ignored);
    ASSERT_EQ(rc, 0) << output;
    ExpectEveryExampleCollected(output);
}

#endif

// The two sets are compared both ways. A new .xml in examples/ with no entry in kExpected fails,
// and so does an entry whose file is gone.
TEST(ExamplesThroughTheLibraryList, EveryExampleIsListed) {
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(EXAMPLES_DIR))
        if (entry.path().extension() == ".xml") files.insert(entry.path().filename().string());
    std::set<std::string> listed;
    for (const auto& [file, expected] : kExpected) listed.insert(file);
    EXPECT_EQ(files, listed);
}

}  // namespace
}  // namespace corvano
