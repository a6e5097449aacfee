// TEST round trips on the gateway's command port against a minimal echo
// server speaking the same frame, both on loopback, with 1 and 64 concurrent
// connections. The two servers take turns, five rounds each; the medians of
// the rounds' throughputs and of their p50 latencies are compared.
#include "bench/load_driver.h"
#include "gateway/core/my_service_thread.h"

#include <memory>

namespace corvano::bench {
namespace {

constexpr auto kRound = std::chrono::milliseconds(1000);
constexpr int kRounds = 5;

// The TEST reply text, so that both servers send replies of the same size.
const std::string kText(kTestReply);

// The median round by throughput, with the median of the rounds' p50
// latencies: a round disturbed by other load moves neither.
LoadFigures Median(std::vector<LoadFigures> rounds) {
    std::vector<double> latencies;
    for (const LoadFigures& r : rounds) latencies.push_back(r.latency.p50);
    std::sort(latencies.begin(), latencies.end());
    std::sort(rounds.begin(), rounds.end(),
              [](const LoadFigures& a, const LoadFigures& b) { return a.perSecond < b.perSecond; });
    LoadFigures median = rounds[rounds.size() / 2];
    median.latency.p50 = latencies[latencies.size() / 2];
    return median;
}

void Compare(uint16_t gatewayPort, uint16_t echoPort, int connections) {
    const RequestMaker make = [](int, long) { return Request{kCmdTest, kText}; };
    const ReplyCheck check = [](const TCommandRecordFull& r) { return r.bStatus == kStatusDone && r.szText == kText; };
    std::vector<LoadFigures> gateway, echo;
    for (int round = 0; round < kRounds; ++round) {
        echo.push_back(RunLoad(echoPort, connections, kRound, make, check));
        gateway.push_back(RunLoad(gatewayPort, connections, kRound, make, check));
    }
    const LoadFigures g = Median(gateway), e = Median(echo);
    std::printf("TEST, %d connection(s): gateway %.0f/s p50 %.1f us p99 %.1f us (errors %ld); "
                "echo %.0f/s p50 %.1f us p99 %.1f us\n",
                connections, g.perSecond, g.latency.p50 * 1e6, g.latency.p99 * 1e6, g.errors, e.perSecond,
                e.latency.p50 * 1e6, e.latency.p99 * 1e6);
    const std::string suffix = connections == 1 ? "1 connection" : std::to_string(connections) + " connections";
    Result("TEST round trip latency (p50), " + suffix, g.latency.p50 * 1e6, e.latency.p50 * 1e6, "us", AtMost(1.3));
    Result("TEST throughput, " + suffix, g.perSecond, e.perSecond, "/s", AtLeast(0.8));
}

}  // namespace
}  // namespace corvano::bench

int main() {
    using namespace corvano;
    using namespace corvano::bench;
    Installation installation;
    TcpServer server;
    server.SetBindAddress("127.0.0.1");
    server.SetPort(0);
    // All 64 clients of a round come from loopback, and the next round's may
    // connect before the server has seen the last round's go: the share of
    // one address is not what is measured here.
    server.SetMaxConnectionsPerAddress(0);
    // The daily log is off ("" as the log switch), as in a default installation.
    auto worker = std::make_unique<TMyServiceThread2>("", server);
    EchoServer echo;
    Compare(server.Port(), echo.Port(), 1);
    Compare(server.Port(), echo.Port(), 64);
    server.Stop();
    worker.reset();
    return 0;
}
