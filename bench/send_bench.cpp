// SEND acceptance with durable storage: clients send one search per SEND and
// wait for the identifier, against the raw insert of the same row through
// the same Firebird client layer with the same commit pattern (one
// transaction committed per search, statement prepared once). The gateway
// has one database connection shared by all its connection threads, one
// statement at a time; the baseline's threads share one connection the same way.
#include "bench/load_driver.h"
#include "gateway/core/my_service_thread.h"
#include "platform/guid.h"

#include <memory>

namespace corvano::bench {
namespace {

constexpr auto kRound = std::chrono::milliseconds(2000);

double RawInsertRate(int threads) {
    Installation installation;
    FbAttachment att = installation.Attach();
    std::mutex connection;  // one statement at a time on the one connection
    std::unique_ptr<FbStatement> insert;
    const CalendarDate today = Today();
    std::atomic<bool> measuring{false}, stop{false};
    std::atomic<long> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                const std::string id = NewGuidText();
                const auto row = RowValues("F", id, today, "0", "");
                std::lock_guard lock(connection);
                FbTransaction tra(att);
                if (!insert) insert = std::make_unique<FbStatement>(att, tra, kInsertRequestSql);
                insert->Execute(tra, row);
                tra.Commit();
                if (measuring.load()) done.fetch_add(1);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    measuring = true;
    const auto begin = Clock::now();
    std::this_thread::sleep_for(kRound);
    measuring = false;
    const auto end = Clock::now();
    stop = true;
    for (auto& w : workers) w.join();
    insert.reset();
    return static_cast<double>(done.load()) / Seconds(end - begin);
}

LoadFigures SendRate(int clients) {
    Installation installation;
    TcpServer server;
    server.SetBindAddress("127.0.0.1");
    server.SetPort(0);
    auto worker = std::make_unique<TMyServiceThread2>("", server);
    const std::string text = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Ricerche><Fast>" +
                             SearchXml(FormatDdMmYyyy(Today())) + "</Fast></Ricerche>";
    const LoadFigures f = RunLoad(
        server.Port(), clients, kRound, [&](int, long) { return Request{kCmdSend, text}; },
        [](const TCommandRecordFull& r) { return r.bStatus == kStatusDone && r.szText.size() == 38; });
    server.Stop();
    worker.reset();
    return f;
}

void Compare(int clients) {
    const double raw = RawInsertRate(clients);
    const LoadFigures send = SendRate(clients);
    std::printf("SEND, %d client(s): %.1f/s p50 %.2f ms p99 %.2f ms (errors %ld); raw insert %.1f/s\n", clients,
                send.perSecond, send.latency.p50 * 1e3, send.latency.p99 * 1e3, send.errors, raw);
    Result("SEND acceptance, " + std::to_string(clients) + (clients == 1 ? " client" : " clients"), send.perSecond,
           raw, "/s", AtLeast(0.8));
}

}  // namespace
}  // namespace corvano::bench

int main() {
    corvano::bench::Compare(1);
    corvano::bench::Compare(32);
    return 0;
}
