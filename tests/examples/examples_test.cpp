// The example documents of examples/: each one is accepted by the gateway and
// ends with the expected Esito against registry-sim. The examples point at
// the demo's registry (http://127.0.0.1:8088/); the test sends them with that
// address moved to its own simulator and changes nothing else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/text_encoding.h"
#include "tests/gateway/gateway_installation.h"

namespace corvano {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kDemoRegistry = "http://127.0.0.1:8088/";
// The demo's bridge simulator settings (scripts/run-demo.sh): the examples'
// VPN user, and password changes confirmed.
constexpr const char* kDemoBridge = "accept=demo:demo\nconfirm_password_change=1\n";

struct Example {
    const char* file;
    const char* esitoStato;  // "1" success, "2" failure
    const char* inEsito;     // a text the Esito must hold
    bool wholeEsito = false; // ... or be, exactly
};

// One line per kind of search. A new file in examples/ must be added here.
const Example kExamples[] = {
    {"ricerca-autoveicolo.xml", "1", "<dettaglioAutoveicoloComproprietariTrasferimentiResResponse"},
    {"ricerca-motoveicolo.xml", "1", "dettaglioMotoveicoloComproprietariTrasferimentiResResponse"},
    {"ricerca-ciclomotore.xml", "1", "dettaglioCiclomotoreComproprietariTrasferimentiResResponse"},
    {"ricerca-rimorchio.xml", "1", "dettaglioRimorchioEstesoResponse"},
    {"ricerca-targa-prova.xml", "1", "dettaglioTargaProvaResponse"},
    {"ricerca-telaio.xml", "1", "dettaglioMotoveicoloComproprietariTrasferimentiResResponse"},
    {"ricerca-patente.xml", "1", "dettaglioPatenteAdattamentiEOstativiResponse"},
    {"ricerca-persona-fisica.xml", "1", "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaResponse"},
    {"ricerca-persona-giuridica.xml", "1", "dettaglioPersonaGiuridicaListaVeicoliCompletaResponse"},
    {"ricerca-assicurazione.xml", "1", "verificaAssicurazioneResponse"},
    {"ricerca-assicurazione-revisione.xml", "1", "verificaAssicurazioneScadenzaRevisioneResponse"},
    {"ricerca-assicurazione-dati-anagrafici.xml", "1", "verificaAssicurazioneDatiAnagraficiResponse"},
    {"ricerca-veicolo-estero.xml", "1", "GetCBEOwnerHolderByRegNumAndDateForInfoResponse"},
    {"cambio-password.xml", "1", "rispostaCambioPassword"},
    {"cambio-password-vpn.xml", "1", "0", true},
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.file; }

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The example as the test sends it: the registry address moved to the simulator.
std::string ExampleFor(const test::GatewayInstallation& g, const std::string& file) {
    const std::string text = test::ReadFile(fs::path(EXAMPLES_DIR) / file);
    EXPECT_NE(text.find(kDemoRegistry), std::string::npos) << file << " does not point at the demo registry";
    return ReplaceAll(text, kDemoRegistry, "http://127.0.0.1:" + std::to_string(g.RegistryPort()) + "/");
}

class ExamplesTest : public ::testing::TestWithParam<Example> {
protected:
    void SetUp() override {
        gateway_.SimConfig(kDemoBridge);
        gateway_.StartRegistry();
        ASSERT_TRUE(gateway_.StartGateway()) << gateway_.GatewayOutput();
    }
    test::GatewayInstallation gateway_;
};

TEST_P(ExamplesTest, AcceptedAndEndsWithTheExpectedEsito) {
    const Example& ex = GetParam();
    const auto sent = gateway_.Call(0, ExampleFor(gateway_, ex.file));
    ASSERT_TRUE(sent && sent->status == 2) << "SEND not accepted";
    const std::string id = sent->text;
    ASSERT_EQ(id.size(), 38u) << id;

    ASSERT_EQ(gateway_.WaitDone(id, 60s), 2) << gateway_.DailyLog();
    const auto got = gateway_.Call(2, id);
    ASSERT_TRUE(got && got->status == 2);

    pugi::xml_document doc;
    const std::string reply = Win1252ToUtf8(got->text);
    ASSERT_TRUE(doc.load_buffer(reply.data(), reply.size(), pugi::parse_default, pugi::encoding_utf8)) << reply;
    const pugi::xml_node ricerca = doc.select_node("/Ricerche/*/Ricerca").node();
    ASSERT_TRUE(ricerca) << reply;
    EXPECT_STREQ(ricerca.attribute("id").value(), id.c_str());
    EXPECT_STREQ(ricerca.attribute("stato").value(), "1");
    const pugi::xml_node esito = ricerca.child("Esito");
    EXPECT_STREQ(esito.attribute("stato").value(), ex.esitoStato) << esito.text().get();
    if (ex.wholeEsito) {
        EXPECT_STREQ(esito.text().get(), ex.inEsito);
    } else {
        EXPECT_NE(std::string(esito.text().get()).find(ex.inEsito), std::string::npos) << esito.text().get();
    }

    // Every result of the request has been collected.
    const auto after = gateway_.Call(1, id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 1);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExamplesTest, ::testing::ValuesIn(kExamples),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             std::string name = fs::path(info.param.file).stem().string();
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(ExamplesDirectory, EveryExampleIsTested) {
    std::set<std::string> tested;
    for (const Example& ex : kExamples) tested.insert(ex.file);
    for (const auto& entry : fs::directory_iterator(EXAMPLES_DIR)) {
        if (entry.path().extension() == ".xml") {
            EXPECT_TRUE(tested.count(entry.path().filename().string())) << entry.path() << " has no test";
        }
    }
}

// The README's first command: vrexctl sends the example, waits for it and
// shows its result.
struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

ToolRun Vrexctl(const fs::path& dir, const std::string& args) {
    const std::string cmd = std::string(VREXCTL_PATH) + " " + args + " >" + (dir / "vrexctl.out").string() + " 2>" +
                            (dir / "vrexctl.err").string() + " </dev/null";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadFile(dir / "vrexctl.out"),
            test::ReadFile(dir / "vrexctl.err")};
}

class FirstSearchTest : public ::testing::Test {
protected:
    // Starts the registry (with `registryArgs`) and the gateway; writes the
    // car example, plate replaced by `plate`, pointed at this registry.
    fs::path Start(const std::vector<std::string>& registryArgs, const std::string& plate) {
        gateway_.SimConfig(kDemoBridge);
        gateway_.StartRegistry(registryArgs);
        EXPECT_TRUE(gateway_.StartGateway({"/t:1"})) << gateway_.GatewayOutput();
        const fs::path file = gateway_.Dir() / "first.xml";
        test::WriteFile(file, ReplaceAll(ExampleFor(gateway_, "ricerca-autoveicolo.xml"), "AB123CD", plate));
        return file;
    }
    std::string Port() const { return std::to_string(gateway_.Port()); }
    test::GatewayInstallation gateway_;
};

TEST_F(FirstSearchTest, SendWaitShowsTheIndentedResult) {
    const fs::path file = Start({}, "AB123CD");

    const ToolRun human = Vrexctl(gateway_.Dir(), "send " + file.string() + " --wait --port " + Port());
    EXPECT_EQ(human.exitCode, 0) << human.out << human.err;
    EXPECT_NE(human.out.find("Fast search, TipoRicerca T, Targa A AB123CD: Esito 1 (done)\n"
                             "<dettaglioAutoveicoloComproprietariTrasferimentiResResponse>\n  <"),
              std::string::npos)
        << human.out;
    EXPECT_NE(human.out.find("1 result(s) collected\n"), std::string::npos) << human.out;

    const ToolRun json = Vrexctl(gateway_.Dir(), "--json --port " + Port() + " send " + file.string() + " --wait");
    EXPECT_EQ(json.exitCode, 0) << json.out << json.err;
    EXPECT_NE(json.out.find("\"complete\":true"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"esito_stato\":\"1\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one JSON line: " << json.out;
}

TEST_F(FirstSearchTest, SendWaitReportsAFailedSearch) {
    // A plate the registry refuses with an error list: the result shows its
    // code and message, and the exit code says that a search failed.
    const fs::path file = Start({"--fault", "plate=XX000XX errorlist 123 Targa non presente in archivio"}, "XX000XX");
    const ToolRun r = Vrexctl(gateway_.Dir(), "send " + file.string() + " --wait --port " + Port());
    EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
    EXPECT_NE(r.out.find("Esito 2 (failed)\n  code 123: Targa non presente in archivio"), std::string::npos)
        << r.out;
}

TEST_F(FirstSearchTest, SendWaitGivesUpAtTheWaitLimit) {
    // The registry answers after 5 s; a wait limit of 1 s ends the wait with
    // the search still pending.
    const fs::path file = Start({"--fault", "* delay 5000"}, "AB123CD");
    const ToolRun r = Vrexctl(gateway_.Dir(), "send " + file.string() + " --wait --wait-limit 1 --port " + Port());
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    EXPECT_NE(r.err.find("wait limit of 1 s passed"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace corvano
