// Fault table, process row: the gateway is killed (SIGKILL) at 20 random
// moments of a steady load of SENDs and GETs, and restarted after each. In
// the end every acknowledged search is pending, finished or collected, and
// none comes back twice.
#include <map>
#include <regex>
#include <random>
#include <set>
#include <thread>

#include "tests/faults/fault_checks.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

// The plate and the Esito state of a GET reply: "K12|1".
std::string PlateAndState(const std::string& reply) {
    std::smatch plate;
    std::regex_search(reply, plate, std::regex("numero=\"([^\"]*)\""));
    return plate[1].str() + "|" + EsitoOf(reply).substr(0, 1);
}

// Every request carries two searches: a good plate, and "KERR" that the
// registry always fails; so each request must end with exactly one result
// "plate|1" and one "KERR|2", whatever happened to the other one.
TEST(ProcessFaults, KilledAtTwentyRandomMomentsUnderLoad) {
    GatewayInstallation gw;
    gw.StartRegistry({"--fault", "plate=KERR http500", "--fault", "* delay 20"});
    ASSERT_TRUE(gw.StartGateway({"/t:1"})) << gw.GatewayOutput();
    std::mt19937 random(20261211);
    std::map<std::string, std::string> plateOf;                 // acknowledged id -> its good plate
    std::map<std::string, std::multiset<std::string>> results;  // id -> results collected
    int plate = 0;
    auto collect = [&](const std::string& id) {
        while (true) {
            const auto got = gw.Call(2, id);
            if (!got || got->status != 2) return;
            results[id].insert(PlateAndState(got->text));
        }
    };
    for (int round = 0; round < 20; ++round) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50 + random() % 250);
        while (std::chrono::steady_clock::now() < until) {
            // A SEND is answered only after the GETs before it have deleted
            // their rows, so the kill never falls between a GET's reply and
            // its delete (the one window where a crash repeats a result).
            if (plate % 4 == 3)
                for (const auto& [id, good] : plateOf) collect(id);
            const std::string good = "K" + std::to_string(plate++);
            const auto sent = gw.Call(0, "<Ricerche><Fast>" + gw.PlateSearch(good, false) + "</Fast><Slow>" +
                                             gw.PlateSearch("KERR", false) + "</Slow></Ricerche>");
            if (sent && sent->status == 2 && !sent->text.empty()) plateOf[sent->text] = good;
        }
        gw.Gateway().Kill();
        ASSERT_TRUE(gw.StartGateway({"/t:1"})) << "restart " << round << ": " << gw.GatewayOutput();
        EXPECT_TRUE(ServesTest(gw)) << "after restart " << round;
    }
    for (const auto& [id, good] : plateOf) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (results[id].size() < 2 && std::chrono::steady_clock::now() < deadline) {
            collect(id);
            if (results[id].size() < 2) std::this_thread::sleep_for(50ms);
        }
        collect(id);
        const std::multiset<std::string> expected{good + "|1", "KERR|2"};
        EXPECT_EQ(results[id], expected) << id << " (lost, repeated or mixed up)";
    }
    EXPECT_GT(plateOf.size(), 20u);
}

}  // namespace
}  // namespace corvano::test
