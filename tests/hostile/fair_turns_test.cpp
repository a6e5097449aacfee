// One desk's batch and another desk's single search, from two client
// addresses against the real gateway: the worker gives the addresses turns,
// each address's own searches in the order sent, after a restart too. The
// registry simulator records the calls in the order they came, and delays
// each a little so that a batch is still running when the other desk sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/fault_checks.h"
#include "tests/support/raw_client.h"

namespace corvano::test::fair_turns {
namespace {

using namespace std::chrono_literals;

class FairTurns : public ::testing::Test {
protected:
    void StartRegistry() {
        std::filesystem::create_directories(record_);
        gw_.StartRegistry({"--record", record_.string(), "--fault", "* delay 60"});
    }
    // The plates the registry was asked for, in the order the calls came.
    std::vector<std::string> Called() const {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(record_)) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::vector<std::string> plates;
        const std::regex plate("FAIR[A-Z][0-9]{3}");
        for (const auto& f : files) {
            std::smatch m;
            const std::string text = ReadFile(f);
            if (std::regex_search(text, m, plate)) plates.push_back(m.str());
        }
        return plates;
    }
    // A SEND of searches of `plates` from the client address `from`; its identifier.
    std::string Send(const std::string& from, const std::vector<std::string>& plates) {
        std::string document = "<Ricerche><Fast>";
        for (const std::string& p : plates) document += gw_.PlateSearch(p, false);
        document += "</Fast></Ricerche>";
        RawClient client(gw_.Port(), from);
        EXPECT_TRUE(client.Send(RequestFrame(0, document)));
        const std::string reply = client.ReceiveUntil("}", 60s);
        const std::size_t open = reply.find('{');
        EXPECT_NE(open, std::string::npos) << "no reply from " << from;
        return open == std::string::npos ? std::string() : reply.substr(open, 38);
    }
    static std::vector<std::string> Plates(char desk, int n) {
        std::vector<std::string> plates;
        for (int i = 0; i < n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "FAIR%c%03d", desk, i);
            plates.emplace_back(name);
        }
        return plates;
    }
    template <class Pred>
    static bool WaitFor(Pred pred, std::chrono::seconds limit = 120s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
        return pred();
    }
    // Each desk's plates appear in the order sent.
    static void ExpectEachDeskInOrder(const std::vector<std::string>& called) {
        std::string lastA, lastB;
        for (const std::string& p : called) {
            std::string& last = p[4] == 'A' ? lastA : lastB;
            EXPECT_LT(last, p) << p << " came after " << last;
            last = p;
        }
    }

    GatewayInstallation gw_;
    TempDir scratch_;
    std::filesystem::path record_ = scratch_.path() / "calls";
};

// A 200-search batch from one address is running; a one-search SEND from a
// second address runs next, ahead of the rest of the batch.
TEST_F(FairTurns, ASingleSearchRunsNextBesideABatch) {
    StartRegistry();
    ASSERT_TRUE(gw_.StartGateway()) << gw_.GatewayOutput();
    Send("127.0.0.1", Plates('A', 200));
    ASSERT_TRUE(WaitFor([&] { return Called().size() >= 3; }));
    const std::size_t before = Called().size();
    Send("127.0.0.2", Plates('B', 1));
    ASSERT_TRUE(WaitFor([&] { return Called().size() >= before + 3; }));
    const std::vector<std::string> called = Called();
    const auto at = std::find(called.begin(), called.end(), "FAIRB000");
    ASSERT_NE(at, called.end());
    // At most the search already in hand when it came ran before it.
    EXPECT_LE(static_cast<std::size_t>(at - called.begin()), before + 1) << "it waited behind the batch";
    ExpectEachDeskInOrder(called);
}

// Searches stored while the worker had not started yet run in turns after a
// restart: the addresses are kept with the rows.
TEST_F(FairTurns, ARestartKeepsTheTurns) {
    gw_.WriteIni("[VREX]\nTempoControllo=600000\n");  // no cycle before the restart
    StartRegistry();
    ASSERT_TRUE(gw_.StartGateway()) << gw_.GatewayOutput();
    Send("127.0.0.1", Plates('A', 20));
    Send("127.0.0.3", Plates('C', 3));
    ASSERT_EQ(gw_.Gateway().Stop(), std::optional<int>(0));
    EXPECT_TRUE(Called().empty());

    gw_.WriteIni("[VREX]\nTempoControllo=20\n");
    ASSERT_TRUE(gw_.StartGateway()) << gw_.GatewayOutput();
    ASSERT_TRUE(WaitFor([&] { return Called().size() >= 6; }));
    const std::vector<std::string> called = Called();
    std::size_t deskC = 0;
    for (std::size_t i = 0; i < 6; ++i) deskC += called[i][4] == 'C' ? 1 : 0;
    EXPECT_EQ(deskC, 3u) << "the second desk did not get every other turn";
    ExpectEachDeskInOrder(called);
}

}  // namespace
}  // namespace corvano::test::fair_turns
