// The client library against the raw protocol, on the same gateway (in this
// process, on loopback), in the same run:
//   - a TEST round trip through corvano_test, against a raw socket that
//     writes the same frame and reads the reply's length line and body;
//   - a search sent, waited for and collected (corvano_send_document, then
//     corvano_wait_next), against the raw SEND, CHECK every 2 ms until
//     status 2, GET. The search is one the worker completes without calling
//     the registry (a plate search with no plate), so what is timed is the
//     gateway's queue and the client, not a registry.
// Each benchmark runs both sides in one loop, taking turns exchange by
// exchange; the medians (p50) of their times are compared.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sched.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "bench/bench_support.h"
#include "client/include/corvano_client.h"
#include "client/src/frame_codec.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/registry/search_operations.h"

namespace corvano::bench {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(2);
uint16_t gPort = 0;

const std::string kSearch =
    "<Ricerche><Fast><Ricerca><DataRichiesta>31/12/2099</DataRichiesta><Credenziali><Utente>demo</Utente>"
    "<PasswordUtente>demo</PasswordUtente><UrlWebService>http://127.0.0.1:9/</UrlWebService></Credenziali>"
    "<TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"\"/></Ricerca></Fast></Ricerche>";

// A blocking loopback connection, the way a client without the library writes it.
class RawConnection {
public:
    RawConnection() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(gPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    }
    ~RawConnection() { ::close(fd_); }
    // One frame out, one reply in: its status and text.
    std::pair<int, std::string> Exchange(uint8_t command, const std::string& text) {
        const std::string frame = client::EncodeFrame(command, 0, text);
        if (::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) std::abort();
        // The reply's length line and body, read in as few calls as the bytes allow.
        std::size_t eol;
        while ((eol = in_.find('\n')) == std::string::npos) Fill();
        const std::size_t size = std::stoul(in_.substr(0, eol));
        in_.erase(0, eol + 1);
        while (in_.size() < size) Fill();
        std::string body = in_.substr(0, size);
        in_.erase(0, size);
        return {static_cast<unsigned char>(body[1]), body.substr(6)};
    }

private:
    void Fill() {
        char buffer[64 * 1024];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) std::abort();
        in_.append(buffer, static_cast<std::size_t>(n));
    }
    int fd_;
    std::string in_;
};

corvano_client* OpenLibrary() {
    corvano_client* c = nullptr;
    if (corvano_open("127.0.0.1", gPort, 5000, 40000, &c) != CORVANO_OK) std::abort();
    return c;
}

// The time of each exchange, by side (microseconds).
std::vector<double> gTestRaw, gTestLibrary, gSearchRaw, gSearchLibrary;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Both sides in one loop, one exchange each per iteration, the side that goes
// first alternating: a change in the machine's load falls on both alike.
void TestRoundTrip(benchmark::State& state) {
    corvano_client* c = OpenLibrary();
    RawConnection raw;
    // A few exchanges on each before timing: connection threads started, caches warm.
    for (int i = 0; i < 1000; ++i) {
        raw.Exchange(kCmdTest, "");
        corvano_test(c);
    }
    bool rawFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const auto t0 = Clock::now();
            if ((side == 0) == rawFirst) {
                if (raw.Exchange(kCmdTest, "").first != kStatusDone) state.SkipWithError("TEST failed");
                gTestRaw.push_back(Micros(Clock::now() - t0));
            } else {
                if (corvano_test(c) != CORVANO_OK) state.SkipWithError(corvano_errmsg(c));
                gTestLibrary.push_back(Micros(Clock::now() - t0));
            }
        }
        rawFirst = !rawFirst;
    }
    state.counters["raw_p50_us"] = Median(gTestRaw);
    state.counters["library_p50_us"] = Median(gTestLibrary);
    corvano_close(c);
}

void SearchRaw(RawConnection& raw, benchmark::State& state) {
    const std::string id = raw.Exchange(kCmdSend, kSearch).second;
    while (raw.Exchange(kCmdCheck, id).first != kStatusDone) std::this_thread::sleep_for(kPoll);
    if (raw.Exchange(kCmdGet, id).first != kStatusDone) state.SkipWithError("GET failed");
}

void SearchLibrary(corvano_client* c, benchmark::State& state) {
    const char* id = nullptr;
    if (corvano_send_document(c, kSearch.c_str(), &id) != CORVANO_OK) state.SkipWithError(corvano_errmsg(c));
    const std::string rid = id;
    int outcome = 0;
    corvano_result* r = nullptr;
    if (corvano_wait_next(c, rid.c_str(), static_cast<int>(kPoll.count()), 60000, &outcome, &r) != CORVANO_OK ||
        outcome != CORVANO_READY)
        state.SkipWithError("no result");
    corvano_result_free(r);
}

void SendWaitGet(benchmark::State& state) {
    RawConnection raw;
    corvano_client* c = OpenLibrary();
    bool rawFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const auto t0 = Clock::now();
            if ((side == 0) == rawFirst) {
                SearchRaw(raw, state);
                gSearchRaw.push_back(Micros(Clock::now() - t0));
            } else {
                SearchLibrary(c, state);
                gSearchLibrary.push_back(Micros(Clock::now() - t0));
            }
        }
        rawFirst = !rawFirst;
    }
    state.counters["raw_p50_us"] = Median(gSearchRaw);
    state.counters["library_p50_us"] = Median(gSearchLibrary);
    corvano_close(c);
}

}  // namespace
}  // namespace corvano::bench

int main(int argc, char** argv) {
    using namespace corvano;
    using namespace corvano::bench;
    // The whole process (the gateway's threads too, started below) on one
    // core: each side's exchange then wakes its connection's thread the same
    // way, where otherwise whichever connection the scheduler put across the
    // cores pays the wake-up on the other core.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    Installation installation;
    setenv("CORVANO_SETTINGS", (installation.Database().parent_path() / "no-settings.ini").c_str(), 1);
    {
        std::ofstream ini(installation.Database().parent_path() / "VrexWsService.ini");
        ini << "[VREX]\nTempoControllo=1\n";
    }
    TcpServer server;
    server.SetBindAddress("127.0.0.1");
    server.SetPort(0);
    auto worker = std::make_unique<TMyServiceThread2>("", server, CreateSearchOperations);
    worker->Start();
    gPort = server.Port();

    benchmark::RegisterBenchmark("TestRoundTrip", TestRoundTrip)->UseRealTime()->MinTime(2.0);
    benchmark::RegisterBenchmark("SendWaitGet", SendWaitGet)->UseRealTime()->Iterations(150);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    Result("TEST round trip (p50), client library vs raw socket", Median(gTestLibrary), Median(gTestRaw), "us",
           AtMost(1.1));
    Result("SEND + wait + GET of a search (p50), client library vs raw protocol", Median(gSearchLibrary),
           Median(gSearchRaw), "us", AtMost(1.1));
    worker->Terminate();
    worker->WaitFor();
    server.Stop();
    return 0;
}
