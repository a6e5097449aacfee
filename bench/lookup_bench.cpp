// CHECK and GET latency with a long queue against the same with a short one.
// Each installation holds 500 finished searches (their results wait in the
// output queue, to be collected by GET) and either 100,000 or 10 pending
// searches in the input queue. CHECK asks for pending identifiers picked across
// the whole input queue (reply status 3: the lookup misses the output queue
// and then finds the entry in the input queue); GET collects the finished ones,
// one each. One client connection, the worker's thread not started, so the
// queues stay as loaded. CHECK is measured again with the daily log on,
// whose lines name the entry's position in its queue.
#include "bench/load_driver.h"
#include "gateway/core/my_service_thread.h"

#include <memory>

namespace corvano::bench {
namespace {

constexpr std::size_t kFinished = 500;

struct LookupFigures {
    Percentiles check, get;
};

LookupFigures Measure(std::size_t pending, bool logOn = false) {
    Installation installation;
    const std::vector<std::string> waiting = FillRows(installation, pending, false);
    const std::vector<std::string> finished = FillRows(installation, kFinished, true);
    TcpServer server;
    server.SetBindAddress("127.0.0.1");
    server.SetPort(0);
    auto worker = std::make_unique<TMyServiceThread2>(logOn ? "1" : "", server);
    const auto counts = worker->Counts();
    if (counts.fast != pending || counts.output != kFinished) {
        std::fprintf(stderr, "unexpected queues: %zu pending, %zu finished\n", counts.fast, counts.output);
        std::abort();
    }

    LookupFigures f;
    // CHECK: a spread of pending identifiers, each answered "still pending".
    const LoadFigures check = RunLoad(
        server.Port(), 1, std::chrono::milliseconds(1000),
        [&](int, long i) { return Request{kCmdCheck, waiting[static_cast<std::size_t>(i * 7919) % waiting.size()]}; },
        [](const TCommandRecordFull& r) { return r.bStatus == kStatusPending; });
    f.check = check.latency;
    if (check.errors != 0) std::fprintf(stderr, "CHECK: %ld unexpected replies\n", check.errors);

    if (logOn) {
        server.Stop();
        worker.reset();
        return f;
    }

    // GET: every finished search once.
    FrameClient client;
    client.Connect("127.0.0.1", server.Port(), std::chrono::seconds(5));
    std::vector<double> samples;
    for (const std::string& id : finished) {
        const auto t0 = Clock::now();
        client.Send(kCmdGet, 0, id);
        const auto reply = client.Receive(std::chrono::seconds(30));
        samples.push_back(Seconds(Clock::now() - t0));
        if (!reply || reply->bStatus != kStatusDone) {
            std::fprintf(stderr, "GET of %s failed\n", id.c_str());
            std::abort();
        }
    }
    f.get = Summarize(std::move(samples));
    client.Close();
    server.Stop();
    worker.reset();
    return f;
}

}  // namespace
}  // namespace corvano::bench

int main() {
    using namespace corvano::bench;
    const LookupFigures small = Measure(10);
    const LookupFigures large = Measure(100000);
    std::printf("CHECK p50/p99: %.1f/%.1f us with 100,000 queued, %.1f/%.1f us with 10\n", large.check.p50 * 1e6,
                large.check.p99 * 1e6, small.check.p50 * 1e6, small.check.p99 * 1e6);
    std::printf("GET p50/p99: %.1f/%.1f us with 100,000 queued, %.1f/%.1f us with 10\n", large.get.p50 * 1e6,
                large.get.p99 * 1e6, small.get.p50 * 1e6, small.get.p99 * 1e6);
    Result("CHECK latency (p50), 100,000 vs 10 queued", large.check.p50 * 1e6, small.check.p50 * 1e6, "us",
           AtMost(2.0));
    Result("GET latency (p50), 100,000 vs 10 queued", large.get.p50 * 1e6, small.get.p50 * 1e6, "us", AtMost(2.0));
    const LookupFigures smallLogged = Measure(10, true);
    const LookupFigures largeLogged = Measure(100000, true);
    std::printf("CHECK with the daily log on p50/p99: %.1f/%.1f us with 100,000 queued, %.1f/%.1f us with 10\n",
                largeLogged.check.p50 * 1e6, largeLogged.check.p99 * 1e6, smallLogged.check.p50 * 1e6,
                smallLogged.check.p99 * 1e6);
    Result("CHECK latency (p50) with the daily log on, 100,000 vs 10 queued", largeLogged.check.p50 * 1e6,
           smallLogged.check.p50 * 1e6, "us", AtMost(2.0));
    return 0;
}
