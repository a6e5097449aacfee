// Four clients send at once a 16 MiB SEND of empty elements, the shape whose
// tree costs most per byte (about 18 bytes a byte): the parses take their
// memory from the frame budget, one past it at a time, so the gateway holds
// one such tree at a time, not four; a small SEND from another client
// meanwhile needs no room and is answered at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/command_codes.h"
#include "common/frame.h"
#include "common/frame_client.h"
#include "gateway/documents/ricerche_document.h"
#include "tests/faults/fault_checks.h"

namespace corvano::test::hostile_parse {
namespace {

using namespace std::chrono_literals;

std::size_t StatusBytes(pid_t pid, const char* field) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find(field);
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + std::string(field).size())) * 1024;
}

TEST(HostileParseMemory, ParallelFloodsOfEmptyElementsParseWithinTheFrameBudget) {
    GatewayInstallation gw;
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const pid_t pid = gw.Gateway().Pid();
    const std::size_t before = StatusBytes(pid, "VmHWM:");
    std::string flood = "<Ricerche>";
    while (flood.size() < (16u << 20)) flood += "<a/>";
    flood += "</Ricerche>";

    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            try {
                FrameClient client;
                client.Connect("127.0.0.1", gw.Port(), 5s);
                client.Send(kCmdSend, 0, flood);
                const auto reply = client.Receive(120s);
                if (reply && reply->bStatus == kStatusDone) ++answered;
            } catch (const FrameClientError& e) {
                ADD_FAILURE() << e.what();
            }
        });
    // Another desk's ordinary SEND meanwhile.
    std::string id;
    EXPECT_TRUE(AcknowledgesSend(gw, "PARSE1", id));
    for (auto& c : clients) c.join();
    EXPECT_EQ(answered, 4);
    const std::size_t peak = StatusBytes(pid, "VmHWM:");
    std::cout << "gateway's peak resident memory: " << before / 1024 / 1024 << " MiB before, " << peak / 1024 / 1024
              << " MiB after four 16 MiB floods of empty elements at once\n";
    // Each parse takes about 300 MB: four at once were 1.2 GB. One at a time
    // past the budget, with the frames and texts waiting beside it, stays
    // below two.
    EXPECT_LE(peak, before + 2 * ParseMemoryEstimate(flood));
    if (!id.empty()) {
        EXPECT_EQ(CollectOnce(gw, id).substr(0, 2), "1|");
    }
}

}  // namespace
}  // namespace corvano::test::hostile_parse
