// What idle connections cost: the CPU of a gateway (worker, store and
// command port in this process) over 10 s with 1,000 connections open that
// send nothing, against the same gateway over 10 s with none. The clients
// are plain sockets of this process that never wake, so the process's CPU
// time is the gateway's. They connect from 16 loopback addresses, so that
// none goes over the share of one address and all 1,000 are served.
#include "bench/bench_support.h"
#include "gateway/core/my_service_thread.h"
#include "tests/support/raw_client.h"

#include <sys/resource.h>

#include <memory>
#include <thread>

namespace corvano::bench {
namespace {

constexpr int kIdle = 1000;
constexpr auto kSpan = std::chrono::seconds(10);

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The share of one core the process used over kSpan.
double CoreShareOverSpan() {
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(kSpan);
    return (CpuSeconds() - cpu0) / Seconds(Clock::now() - t0);
}

// Two descriptors per connection (the client's and the server's) and room
// for the store and the logs.
void RaiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t wanted = 2 * kIdle + 256;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
}  // namespace corvano::bench

int main() {
    using namespace corvano;
    using namespace corvano::bench;
    RaiseDescriptorLimit();
    Installation installation;
    TcpServer server;
    server.SetBindAddress("127.0.0.1");
    server.SetPort(0);
    auto worker = std::make_unique<TMyServiceThread2>("", server);

    const double none = CoreShareOverSpan();

    std::vector<std::unique_ptr<test::RawClient>> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(std::make_unique<test::RawClient>(server.Port(), "127.0.1." + std::to_string(1 + i % 16)));
        if (!idle.back()->Connected()) {
            std::fprintf(stderr, "connection %d failed\n", i);
            return 1;
        }
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (server.ConnectionCount() < static_cast<std::size_t>(kIdle) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::size_t served = server.ConnectionCount();
    const double loaded = CoreShareOverSpan();
    const std::size_t servedAfter = server.ConnectionCount();

    std::printf("Idle connections: none %.2f %% of a core; %zu idle (still %zu after) %.2f %% of a core\n",
                none * 100, served, servedAfter, loaded * 100);
    const double difference = (loaded - none) * 100;
    const bool allServed = served == static_cast<std::size_t>(kIdle) && servedAfter == served;
    Figure("CPU with 1,000 idle connections less CPU with none (10 s)", difference, "% of a core", "<= 1",
           allServed && difference <= 1.0);

    idle.clear();
    server.Stop();
    worker.reset();
    return 0;
}
