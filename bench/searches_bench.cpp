// Searches completed per second: a worker with TempoControllo 1 runs queued
// car-plate searches (no VPN: the registry is reached directly) against an
// in-process registry-sim that answers at once. Baseline: the same HTTP
// exchanges (the very requests the simulator received from the worker: same
// address, headers and body) made by a plain libcurl loop, one easy handle
// per request as the worker's registry client uses.
#include "bench/bench_support.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/registry/search_operations.h"
#include "registry_sim.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace corvano::bench {
namespace {

constexpr std::size_t kSearches = 400;
constexpr int kRounds = 3;

// Stores `count` pending searches of car plates, without VPN credentials,
// addressed to the simulator at `base`.
void FillSearches(const Installation& installation, std::size_t count, const std::string& base) {
    FbAttachment att = installation.Attach();
    const CalendarDate today = Today();
    {
        FbTransaction tra(att);
        FbStatement insert(att, tra, kInsertRequestSql);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = NewGuidText();
            const std::string_view e;
            const std::vector<FbValue> values{
                std::string_view("F"), std::string_view(id), today, e, e, e, e, std::string_view("utente.vrex"),
                std::string_view("Password1!"), e, e, e, std::string_view(base), std::string_view(base),
                std::string_view("T"), std::string_view("A"), std::string_view("AB123CD"), std::string_view("I"),
                std::string_view("N"), e, e, e, e, e, FbNull{}, e, e, e, e, e, e, FbNull{}, std::string_view("N"), e,
                std::string_view("N"), e, e, std::string_view("0"), std::string_view("0"), FbBlobText{""}, e};
            insert.Execute(tra, values);
        }
        tra.Commit();
    }
    att.Detach();
}

// One round of the worker: reload the stored searches, run them all; returns seconds.
double WorkerRound(const Installation& installation, const std::string& base) {
    FillSearches(installation, kSearches, base);
    TcpServer server;
    server.SetBindAddress("127.0.0.1");
    server.SetPort(0);
    auto worker = std::make_unique<TMyServiceThread2>("", server, CreateSearchOperations);
    if (worker->Counts().fast != kSearches) {
        std::fprintf(stderr, "expected %zu queued searches, found %zu\n", kSearches, worker->Counts().fast);
        std::exit(1);
    }
    const auto t0 = Clock::now();
    worker->Start();
    while (worker->Counts().output < kSearches) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = Seconds(Clock::now() - t0);
    worker->Terminate();
    worker->WaitFor();

    // Every search must have succeeded (Esito stato "1") for the figure to count.
    {
        FbAttachment att = installation.Attach();
        {
            FbTransaction tra(att);
            FbStatement query(att, tra, "select count(*) from richieste where Stato = '1' and Esito = '1'");
            FbCursor rows = query.Open(tra);
            rows.Fetch();
            const std::string done = rows.Text("COUNT");
            if (done != std::to_string(kSearches)) {
                std::fprintf(stderr, "only %s of %zu searches succeeded\n", done.c_str(), kSearches);
                std::exit(1);
            }
            FbStatement clear(att, tra, "delete from richieste");
            clear.Execute(tra);
            tra.Commit();
        }
        att.Detach();
    }
    server.Stop();
    worker.reset();
    return seconds;
}

std::size_t Append(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// The baseline: the same requests by a plain libcurl loop; returns seconds.
// One exchange as the worker's registry client makes it: a fresh easy
// handle, the request's headers and body. Returns the answer.
std::string Exchange(const std::string& origin, const sim::SeenRequest& r) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: " + r.contentType).c_str());
    headers = curl_slist_append(headers, ("SOAPAction: " + r.soapAction).c_str());
    std::string answer;
    const std::string url = origin + r.target;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || status != 200 || answer.empty()) {
        std::fprintf(stderr, "baseline request failed: %d, HTTP %ld\n", static_cast<int>(rc), status);
        std::exit(1);
    }
    return answer;
}

// The baseline: the same requests by a plain libcurl loop; returns seconds.
double CurlRound(const std::vector<sim::SeenRequest>& requests, int port) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const auto t0 = Clock::now();
    for (const sim::SeenRequest& r : requests) Exchange(origin, r);
    return Seconds(Clock::now() - t0);
}

// The same exchanges with what every cycle of the worker must add to them:
// the TempoControllo pause (1 ms) before each, and the durable write of its
// outcome after it (the very UPDATE of the stored row, the answer as its
// result, committed), through the same client layer, the statement prepared
// once. Returns seconds.
double CurlPauseUpdateRound(const Installation& installation, const std::vector<sim::SeenRequest>& requests,
                            int port, const std::string& base) {
    FillSearches(installation, requests.size(), base);
    FbAttachment att = installation.Attach();
    std::vector<std::pair<std::string, std::string>> rows;  // IdRichiesta, Progressivo
    {
        FbTransaction tra(att);
        FbStatement query(att, tra, "select IdRichiesta, Progressivo from richieste order by Progressivo");
        FbCursor cursor = query.Open(tra);
        while (cursor.Fetch()) rows.emplace_back(cursor.Text("IdRichiesta"), cursor.Text("Progressivo"));
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const auto t0 = Clock::now();
    {
        FbTransaction prepare(att);
        FbStatement update(att, prepare,
                           "UPDATE richieste SET Stato = ?, Esito = ?, Risultato = ? WHERE IdRichiesta = ? AND "
                           "Progressivo = ?");
        prepare.Commit();
        for (std::size_t i = 0; i < requests.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::string answer = Exchange(origin, requests[i]);
            FbTransaction tra(att);
            update.Execute(tra, {std::string_view("1"), std::string_view("1"), FbBlobText{answer},
                                 std::string_view(rows[i].first), std::string_view(rows[i].second)});
            tra.Commit();
        }
    }
    const double seconds = Seconds(Clock::now() - t0);
    {
        FbTransaction tra(att);
        FbStatement clear(att, tra, "delete from richieste");
        clear.Execute(tra);
        tra.Commit();
    }
    att.Detach();
    return seconds;
}

}  // namespace
}  // namespace corvano::bench

int main() {
    using namespace corvano;
    using namespace corvano::bench;
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        unsetenv(name);
    Installation installation;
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

    // A first round warms both sides; its requests are the baseline's.
    WorkerRound(installation, base);
    const std::vector<sim::SeenRequest> requests = sim.Requests();
    if (requests.size() != kSearches) {
        std::fprintf(stderr, "the simulator saw %zu requests for %zu searches\n", requests.size(), kSearches);
        return 1;
    }
    std::vector<double> worker, plain, required;
    for (int round = 0; round < kRounds; ++round) {
        plain.push_back(static_cast<double>(kSearches) / CurlRound(requests, sim.HttpPort()));
        required.push_back(static_cast<double>(kSearches) /
                           CurlPauseUpdateRound(installation, requests, sim.HttpPort(), base));
        worker.push_back(static_cast<double>(kSearches) / WorkerRound(installation, base));
        std::printf("round %d: worker %.1f searches/s, libcurl loop %.1f exchanges/s, "
                    "with pause and outcome write %.1f/s\n",
                    round + 1, worker.back(), plain.back(), required.back());
    }
    sim.Stop();
    Result("Searches completed per second, TempoControllo 1", Summarize(worker).p50, Summarize(plain).p50, "/s",
           AtLeast(0.7));
    Result("Searches per second vs the loop with pause and outcome write", Summarize(worker).p50,
           Summarize(required).p50, "/s", AtLeast(0.7));
    return 0;
}
