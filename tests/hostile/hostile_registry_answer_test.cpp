// A registry answer built to make the worker's reading of it long: text that
// nests what the gateway takes out of the foreign vehicle's answer
// ("in...inf:...f:" k levels deep), and an answer large enough that reading
// it takes seconds. The real gateway against the registry simulator, which
// serves these answers for their plates.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "common/value_helpers.h"
#include "tests/faults/fault_checks.h"

namespace corvano::test::hostile_answer {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kForeignService = "getCBEOwnerHolderByRegNumAndDate";

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The simulator's answer for a German plate with `make` as the vehicle's make.
std::string ForeignAnswer(const std::string& make) {
    std::string answer = ReadFile(std::filesystem::path(REGISTRY_RESPONSES) / (std::string(kForeignService) + ".DINF001.xml"));
    const std::string from = "<VehMake>VOLKSWAGEN</VehMake>";
    answer.replace(answer.find(from), from.size(), "<VehMake>" + make + "</VehMake>");
    return answer;
}

// "in" k times then "f:" k times: taking out the innermost "inf:" makes the
// next one, k times over.
std::string Nested(std::size_t k) {
    std::string text;
    text.reserve(4 * k);
    for (std::size_t i = 0; i < k; ++i) text += "in";
    for (std::size_t i = 0; i < k; ++i) text += "f:";
    return text;
}

std::string ForeignSearch(const GatewayInstallation& gw, const std::string& plate) {
    return "<Ricerche><Fast><Ricerca><DataRichiesta>" + FormatDdMmYyyy(Today()) +
           "</DataRichiesta><Credenziali><Utente>demo</Utente><PasswordUtente>demo</PasswordUtente>"
           "<UrlWebService>http://127.0.0.1:" +
           std::to_string(gw.RegistryPort()) +
           "/</UrlWebService></Credenziali><TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"" + plate +
           "\" stato=\"D\"/><DataRiferimento>01/12/2026</DataRiferimento>"
           "<TipoInfrazioneEstero>ECCESSO_DI_VELOCITA</TipoInfrazioneEstero></Ricerca></Fast></Ricerche>";
}

// Waits for `id`, collects it; "stato|text" of its Esito ("" when none came).
// Read without a regular expression: the results here are megabytes long.
std::string CollectLarge(GatewayInstallation& gw, const std::string& id, std::chrono::milliseconds limit) {
    if (gw.WaitDone(id, limit) != 2) return "";
    const auto reply = gw.Call(2, id, 60s);
    if (!reply || reply->status != 2) return "";
    const std::string open = "<Esito stato=\"";
    const std::size_t at = reply->text.find(open);
    if (at == std::string::npos) return "";
    const std::size_t text = reply->text.find('>', at) + 1;
    return reply->text.substr(at + open.size(), 1) + "|" +
           reply->text.substr(text, reply->text.find("</Esito>", text) - text);
}

class HostileRegistryAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(REGISTRY_RESPONSES, responses_);
        gw_.WriteIni("[VREX]\nTempoControllo=20\n");
    }
    void Answer(const std::string& plate, const std::string& answer) {
        WriteFile(responses_ / (std::string(kForeignService) + "." + plate + ".xml"), answer);
    }
    void Start() {
        gw_.StartRegistry({"--responses", responses_.string()});
        ASSERT_TRUE(gw_.StartGateway()) << gw_.GatewayOutput();
    }
    // SEND of a foreign search of `plate`; its identifier.
    std::string Send(const std::string& plate) {
        const auto reply = gw_.Call(0, ForeignSearch(gw_, plate));
        EXPECT_TRUE(reply.has_value() && reply->status == 2) << plate;
        return reply && reply->status == 2 ? reply->text : std::string();
    }

    GatewayInstallation gw_;
    TempDir scratch_;
    std::filesystem::path responses_ = scratch_.path() / "responses";
};

// A 1 MB answer nested 256,000 levels deep is read in one pass: its result
// comes in the time of a plain answer of that size, not in minutes.
TEST_F(HostileRegistryAnswer, DeeplyNestedRemovalsAreReadInOnePass) {
    constexpr std::size_t kLevels = 256'000;
    Answer("NEST1M", ForeignAnswer(Nested(kLevels)));
    Answer("FLAT1M", ForeignAnswer(std::string(4 * kLevels, 'x')));
    Start();

    const auto timed = [&](const std::string& plate, std::string& esito) {
        const auto start = Clock::now();
        const std::string id = Send(plate);
        esito = CollectLarge(gw_, id, 120s);
        return MillisecondsSince(start);
    };
    std::string flat, nested;
    const long long flatMs = timed("FLAT1M", flat);
    const long long nestedMs = timed("NEST1M", nested);
    std::cout << "1 MB foreign answer: flat " << flatMs << " ms, nested " << kLevels << " levels " << nestedMs
              << " ms\n";
    ASSERT_EQ(nested.substr(0, 2), "1|") << nested.substr(0, 300);
    EXPECT_EQ(flat.substr(0, 2), "1|") << flat.substr(0, 300);
    // Every level went: the make is empty.
    EXPECT_NE(nested.find("&lt;VehMake&gt;&lt;/VehMake&gt;"), std::string::npos);
    EXPECT_EQ(nested.find("inf:"), std::string::npos);
    // Quadratic work took minutes here; linear work is within a few
    // seconds of the flat answer, whatever the machine's load.
    EXPECT_LE(nestedMs, flatMs + 10'000);
    ExpectHealthySearch(gw_, "AFTER1");
}

// The stop is honoured while the worker reads a large answer: the process
// ends within 5 s, and the search stays pending and runs after the restart.
TEST_F(HostileRegistryAnswer, AStopWhileReadingAnAnswerEndsWithinFiveSeconds) {
    // About 24 MB of elements (its result, escaped, still fits a reply frame): seconds of reading, within the answer cap.
    std::string items;
    items.reserve(24u << 20);
    while (items.size() < (24u << 20)) items += "<Pezzo><Nome>ruota</Nome></Pezzo>";
    Answer("BIG24M", ForeignAnswer("VOLKSWAGEN</VehMake><Ricambi>" + items + "</Ricambi><VehMake>VW"));
    Start();
    const std::filesystem::path dump = gw_.Dir() / "soap_response.xml";
    const std::string id = Send("BIG24M");
    ASSERT_FALSE(id.empty());
    // The answer is in once its dump is written whole; reading it starts then.
    const auto arrived = Clock::now() + 120s;
    while (Clock::now() < arrived &&
           !(std::filesystem::exists(dump) && std::filesystem::file_size(dump) >= (24u << 20)))
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(std::filesystem::file_size(dump), 24u << 20) << "the answer never came";

    const auto stop = Clock::now();
    gw_.Gateway().Signal(SIGTERM);
    const auto status = gw_.Gateway().Wait(30s);
    const long long stopMs = MillisecondsSince(stop);
    ASSERT_TRUE(status.has_value()) << "still running 30 s after SIGTERM";
    std::cout << "stop while reading a 24 MB answer: ended after " << stopMs << " ms\n";
    EXPECT_LE(stopMs, 5000);

    const std::string log = gw_.DailyLog();
    const bool interrupted = log.find("Arresto del servizio: la ricerca " + id + " resta in attesa") != std::string::npos;
    std::cout << (interrupted ? "the search was left pending\n" : "the search had ended before the stop\n");
    // Left pending or finished, it is collected once after the restart.
    ASSERT_TRUE(gw_.StartGateway()) << gw_.GatewayOutput();
    EXPECT_EQ(CollectLarge(gw_, id, 180s).substr(0, 2), "1|");
}

}  // namespace
}  // namespace corvano::test::hostile_answer
