// The cost of the status endpoint to the command port: TEST round-trip
// latency and SEND acceptance with the endpoint on and scraped every second
// (/metrics and /status, as Prometheus and an open status page do), against
// the same gateway with the endpoint off. The two take turns, nine rounds
// each, the first of each pair alternating; the medians are compared.
#include "bench/load_driver.h"
#include "common/status_endpoint.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/core/status_report.h"
#include "tests/support/free_port.h"

#include <httplib.h>

#include <condition_variable>
#include <memory>

namespace corvano::bench {
namespace {

constexpr int kRounds = 9;
constexpr auto kRound = std::chrono::milliseconds(1000);

// The endpoint and a scraper that reads /metrics and /status every second.
class ScrapedEndpoint {
public:
    ScrapedEndpoint(TMyServiceThread2& worker, const TcpServer& server)
        : endpoint_("127.0.0.1", test::FreeTcpPort(), GatewayStatusContent(worker, server, "bench")),
          scraper_([this] {
              httplib::Client client("127.0.0.1", endpoint_.Port());
              std::unique_lock lock(mutex_);
              while (!stop_) {
                  lock.unlock();
                  const auto m = client.Get("/metrics");
                  const auto s = client.Get("/status");
                  if (m && m->status == 200 && s && s->status == 200) scrapes_.fetch_add(1);
                  lock.lock();
                  wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
              }
          }) {}
    ~ScrapedEndpoint() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        scraper_.join();
        if (scrapes_.load() == 0) std::fprintf(stderr, "the status endpoint was never scraped\n");
    }

private:
    StatusEndpoint endpoint_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<int> scrapes_{0};
    std::thread scraper_;
};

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

struct Pair {
    LoadFigures on, off;
};

Pair Alternate(TMyServiceThread2& worker, const TcpServer& server, int clients, const RequestMaker& make,
               const ReplyCheck& check) {
    std::vector<LoadFigures> on, off;
    // Who goes first alternates: SEND grows the queue, so a fixed order would
    // always give one side the longer queue.
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) off.push_back(RunLoad(server.Port(), clients, kRound, make, check));
        {
            ScrapedEndpoint endpoint(worker, server);
            on.push_back(RunLoad(server.Port(), clients, kRound, make, check));
        }
        if (round % 2 == 1) off.push_back(RunLoad(server.Port(), clients, kRound, make, check));
    }
    return {Median(on), Median(off)};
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
    // A pause longer than the run: the searches sent stay queued, so SEND
    // meets the queues and the database as a busy gateway's would.
    test::WriteFile(ExecutableDir() / "VrexWsService.ini", "[VREX]\nTempoControllo=600000\n");
    auto worker = std::make_unique<TMyServiceThread2>("", server);

    const std::string testText(kTestReply);
    const Pair test = Alternate(
        *worker, server, 1, [&](int, long) { return Request{kCmdTest, testText}; },
        [&](const TCommandRecordFull& r) { return r.bStatus == kStatusDone && r.szText == testText; });
    std::printf("TEST, 1 connection: endpoint scraped p50 %.1f us (errors %ld); off p50 %.1f us (errors %ld)\n",
                test.on.latency.p50 * 1e6, test.on.errors, test.off.latency.p50 * 1e6, test.off.errors);
    Result("TEST round trip latency (p50), status endpoint scraped vs off", test.on.latency.p50 * 1e6,
           test.off.latency.p50 * 1e6, "us", AtMost(1.05));

    const std::string sendText = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Ricerche><Fast>" +
                                 SearchXml(FormatDdMmYyyy(Today())) + "</Fast></Ricerche>";
    const Pair send = Alternate(
        *worker, server, 1, [&](int, long) { return Request{kCmdSend, sendText}; },
        [](const TCommandRecordFull& r) { return r.bStatus == kStatusDone && r.szText.size() == 38; });
    std::printf("SEND, 1 client: endpoint scraped %.1f/s p50 %.2f ms (errors %ld); off %.1f/s p50 %.2f ms (errors %ld)\n",
                send.on.perSecond, send.on.latency.p50 * 1e3, send.on.errors, send.off.perSecond,
                send.off.latency.p50 * 1e3, send.off.errors);
    // Until the identifier is back: a round of a few dozen durable SENDs counts
    // too few to compare rates within 5 %, the median of their times does not.
    Result("SEND acceptance latency (p50), status endpoint scraped vs off", send.on.latency.p50 * 1e3,
           send.off.latency.p50 * 1e3, "ms", AtMost(1.05));

    server.Stop();
    worker.reset();
    return 0;
}
