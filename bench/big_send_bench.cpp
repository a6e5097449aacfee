// One SEND of many searches: its cost per search against a SEND of 500, and
// the latency of another client's one-search SEND while it runs against the
// same SEND alone. The gateway is the real worker and TCP server with its
// database; its processing thread is not started, so the searches stay queued.
#include "bench/load_driver.h"
#include "common/frame_client.h"
#include "gateway/core/my_service_thread.h"

#include <atomic>
#include <future>
#include <memory>

namespace corvano::bench {
namespace {

std::string Document(std::size_t searches) {
    const std::string search = SearchXml(FormatDdMmYyyy(Today()));
    std::string text = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Ricerche><Fast>";
    text.reserve(text.size() + searches * search.size() + 32);
    for (std::size_t i = 0; i < searches; ++i) text += search;
    return text + "</Fast></Ricerche>";
}

// Seconds from sending `text` to the identifier's arrival.
double TimedSend(uint16_t port, const std::string& text) {
    FrameClient client;
    client.Connect("127.0.0.1", port, std::chrono::seconds(5));
    const auto begin = Clock::now();
    client.Send(kCmdSend, 0, text);
    const auto reply = client.Receive(std::chrono::seconds(1200));
    const double seconds = Seconds(Clock::now() - begin);
    if (!reply || reply->bStatus != kStatusDone || reply->szText.size() != 38) {
        std::fprintf(stderr, "SEND of %zu bytes not accepted\n", text.size());
        std::abort();
    }
    return seconds;
}

struct Gateway {
    Installation installation;
    TcpServer server;
    std::unique_ptr<TMyServiceThread2> worker;
    Gateway() {
        server.SetBindAddress("127.0.0.1");
        server.SetPort(0);
        worker = std::make_unique<TMyServiceThread2>("", server);
    }
    ~Gateway() {
        server.Stop();
        worker.reset();
    }
};

}  // namespace
}  // namespace corvano::bench

int main() {
    using namespace corvano;
    using namespace corvano::bench;
    constexpr std::size_t kSmall = 500, kLarge = 50'000;
    const std::string one = Document(1), small = Document(kSmall), large = Document(kLarge);

    // Cost per search: each size on a fresh installation, the small one three
    // times (median), after one warm-up SEND.
    double smallPerSearch = 0;
    {
        Gateway gw;
        TimedSend(gw.server.Port(), one);
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) runs.push_back(TimedSend(gw.server.Port(), small) / kSmall);
        smallPerSearch = Summarize(runs).p50;
    }
    // The one-search SEND alone, then while the large SEND runs (one after
    // the other, from another client, until the large one has its reply).
    Gateway gw;
    const uint16_t port = gw.server.Port();
    TimedSend(port, one);
    std::vector<double> alone;
    for (int i = 0; i < 30; ++i) alone.push_back(TimedSend(port, one));
    std::atomic<bool> largeDone{false};
    auto largeSend = std::async(std::launch::async, [&] {
        const double seconds = TimedSend(port, large);
        largeDone = true;
        return seconds;
    });
    std::vector<double> during;
    while (!largeDone.load()) during.push_back(TimedSend(port, one));
    const double largeSeconds = largeSend.get();
    const double largePerSearch = largeSeconds / kLarge;
    if (!during.empty()) during.pop_back();  // the last may have ended after the large SEND
    const Percentiles a = Summarize(alone), d = Summarize(during.empty() ? alone : during);
    double worst = 0;
    for (double s : during) worst = std::max(worst, s);
    std::printf("SEND of %zu searches: %.2f s (%.1f us per search); of %zu: %.1f us per search\n", kLarge,
                largeSeconds, largePerSearch * 1e6, kSmall, smallPerSearch * 1e6);
    std::printf("one-search SEND alone p50 %.2f ms p99 %.2f ms; during the large SEND (%zu sent) p50 %.2f ms "
                "p99 %.2f ms max %.2f ms\n",
                a.p50 * 1e3, a.p99 * 1e3, during.size(), d.p50 * 1e3, d.p99 * 1e3, worst * 1e3);
    Result("SEND of 50,000 searches, cost per search vs a SEND of 500", largePerSearch * 1e6, smallPerSearch * 1e6,
           "us", AtMost(2));
    Result("one-search SEND during a 50,000-search SEND (p50) vs alone", d.p50 * 1e3, a.p50 * 1e3, "ms", AtMost(2));
    return 0;
}
