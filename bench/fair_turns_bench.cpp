// One desk's single search beside another desk's batch: the time from a
// one-search SEND (from another client address) to its result while the
// worker runs a batch of 20,000 searches, against the same SEND with the
// queues empty. The worker with TempoControllo 1 against an in-process
// registry-sim that answers at once; the batch is stored directly in the
// database beforehand (rows of one address) and reloaded at the start.
#include "bench/bench_support.h"
#include "common/frame_client.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/registry/search_operations.h"
#include "registry_sim.h"
#include "tests/support/raw_client.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

namespace corvano::bench {
namespace {

// The batch size; main aborts unless the second worker finds exactly this many searches queued
// when it is built.
constexpr std::size_t kBatch = 20'000;

// A one-search document dated today whose registry URL is the registry-sim's base, so the worker's
// search is answered by the in-process simulator.
std::string OneSearch(const std::string& base) {
    return "<Ricerche><Fast><Ricerca><DataRichiesta>" + FormatDdMmYyyy(Today()) +
           "</DataRichiesta><Credenziali><Utente>utente.vrex</Utente><PasswordUtente>Password1!</PasswordUtente>"
           "<UrlWebService>" +
           base + "</UrlWebService></Credenziali><TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"AB123CD\"/>"
                  "</Ricerca></Fast></Ricerche>";
}

// All kBatch rows go in one transaction and one commit, before the second worker is created, so
// that worker finds them already stored.
void FillBatch(const Installation& installation, const std::string& base) {
    FbAttachment att = installation.Attach();
    {
        FbTransaction tra(att);
        FbStatement insert(att, tra, kInsertRequestSql);
        const std::string_view e;
        for (std::size_t i = 0; i < kBatch; ++i) {
            const std::string id = NewGuidText();
            // The 41 values in kInsertRequestSql's column order: the same plate and credentials on
            // each row, the sim's base as both URLs, and Stato and Esito "0" with an empty result,
            // the unfinished state FillRows also writes.
            insert.Execute(tra, {std::string_view("F"), std::string_view(id), Today(), e, e, e, e,
                                 std::string_view("utente.vrex"), std::string_view("Password1!"), e, e, e,
                                 std::string_view(base), std::string_view(base), std::string_view("T"),
                                 std::string_view("A"), std::string_view("AB123CD"), std::string_view("I"),
                                 std::string_view("N"), e, e, e, e, e, FbNull{}, e, e, e, e, e, e, FbNull{},
                                 std::string_view("N"), e, std::string_view("N"), e, e, std::string_view("0"),
                                 std::string_view("0"), FbBlobText{""}, e});
        }
        tra.Commit();
    }
    att.Detach();
}

// Seconds from a one-search SEND from 127.0.0.2 to its result being ready;
// the result is then collected.
double TimeToResult(uint16_t port, const std::string& document) {
    // Timing starts before connecting, so connection set-up counts toward the time to the result.
    const auto start = Clock::now();
    test::RawClient desk(port, "127.0.0.2");
    desk.Send(test::RequestFrame(kCmdSend, document));
    const std::string reply = desk.ReceiveUntil("}", std::chrono::seconds(60));
    const std::size_t open = reply.find('{');
    if (open == std::string::npos) std::abort();
    // The identifier is the 38 characters from the first '{' of the reply; with no '{' the run
    // aborts.
    const std::string id = reply.substr(open, 38);
    FrameClient client;
    client.Connect("127.0.0.1", port, std::chrono::seconds(5));
    // CHECK every 500 us until the status is done; a missing reply within 60 s aborts.
    for (;;) {
        client.Send(kCmdCheck, 0, id);
        const auto check = client.Receive(std::chrono::seconds(60));
        if (!check) std::abort();
        if (check->bStatus == kStatusDone) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Time stops when the result is ready; the GET after it collects the result and is not timed.
    const double seconds = Seconds(Clock::now() - start);
    client.Send(kCmdGet, 0, id);
    client.Receive(std::chrono::seconds(60));
    return seconds;
}

}  // namespace
}  // namespace corvano::bench

int main() {
    using namespace corvano;
    using namespace corvano::bench;
    // Proxy variables are removed so a proxy set in the environment is not used for the calls to
    // the local registry-sim.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        unsetenv(name);
    Installation installation;
    // Settings point at a file this program does not create in the installation directory.
    setenv("CORVANO_SETTINGS", (installation.Database().parent_path() / "no-settings.ini").c_str(), 1);
    {
        std::ofstream ini(installation.Database().parent_path() / "VrexWsService.ini");
        ini << "[VREX]\nTempoControllo=1\n";
    }
    sim::RegistrySimOptions options;
    options.responsesDir = REGISTRY_RESPONSES;
    sim::RegistrySim sim(options);
    sim.Start();
    const std::string base = "http://127.0.0.1:" + std::to_string(sim.HttpPort()) + "/Info-ws-sh/services/";
    const std::string document = OneSearch(base);

    std::vector<double> alone, beside;
    {
        TcpServer server;
        server.SetBindAddress("0.0.0.0");
        server.SetPort(0);
        auto worker = std::make_unique<TMyServiceThread2>("", server, CreateSearchOperations);
        worker->Start();
        // A warm-up search, not recorded.
        TimeToResult(server.Port(), document);
        for (int i = 0; i < 20; ++i) alone.push_back(TimeToResult(server.Port(), document));
        server.Stop();
        worker.reset();
    }
    // The batch is stored only after the first worker is gone, so the "alone" runs saw empty
    // queues.
    FillBatch(installation, base);
    double batchPerSearch = 0;
    {
        TcpServer server;
        server.SetBindAddress("0.0.0.0");
        server.SetPort(0);
        auto worker = std::make_unique<TMyServiceThread2>("", server, CreateSearchOperations);
        if (worker->Counts().fast != kBatch) std::abort();
        worker->Start();
        while (worker->Counts().output < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto from = Clock::now();
        const std::size_t before = worker->Counts().output;
        for (int i = 0; i < 20; ++i) beside.push_back(TimeToResult(server.Port(), document));
        const std::size_t ran = worker->Counts().output - before;
        // The batch's time per search: the measuring window divided by the rise in the worker's
        // output count during it.
        batchPerSearch = Seconds(Clock::now() - from) / static_cast<double>(ran);
        // A zero here means the batch ended before the measurement did, so later single searches
        // ran with empty queues.
        std::printf("batch searches still queued after the measurement: %zu\n", worker->Counts().fast);
        server.Stop();
        worker.reset();
    }
    const Percentiles a = Summarize(alone), b = Summarize(beside);
    std::printf("one-search SEND to its result: alone p50 %.2f ms; beside a %zu-search batch p50 %.2f ms, p99 %.2f "
                "ms; a search of the batch %.2f ms\n",
                a.p50 * 1e3, kBatch, b.p50 * 1e3, b.p99 * 1e3, batchPerSearch * 1e3);
    // With alone 3 ms and beside 5 ms the ratio is 1.667, within the goal of at most 2.
    Result("one-search SEND's time to its result beside a 20,000-search batch (p50) vs alone", b.p50 * 1e3,
           a.p50 * 1e3, "ms", AtMost(2));
    return 0;
}
