// Start-up with 100,000 stored searches: the worker's construction (database
// connection, purge of aged rows, schema check, reload of the queues, command
// port activated) against a plain select of the same rows through the same
// client layer (connect, "select * from richieste", every column of every row
// read). Also the memory each queued search costs once reloaded.
#include "bench/bench_support.h"
#include "gateway/core/my_service_thread.h"

#include <malloc.h>
#include <sys/resource.h>

#include <memory>

namespace corvano::bench {
namespace {

constexpr std::size_t kSearches = 100000;

const char* const kTextColumns[] = {
    "TipoRichiesta", "IdRichiesta", "UtenteCisco", "PasswordCisco", "NuovaPasswordCisco", "ConfermaPassordCisco",
    "UtenteVrex", "PasswordVrex", "NuovaPasswordVrex", "ConfermaPasswordVrex", "NomeConnessioneVpn",
    "UrlWebService", "UrlWebServiceCambioPassword", "TipoRicerca", "TipoTarga", "Targa", "NazioneTarga",
    "TargaProva", "PFCognome", "PFNome", "PFComNas", "PFProvNas", "PFNasNas", "PGDenominazione", "PGOrigineSede",
    "PGComuneSede", "PGProvinciaSede", "PGCodiceSinominia", "PGProgressivoSinominia", "Pdf",
    "TipoInfrazioneEstero", "AnteprimaPatente", "NumeroTelaio", "TipoTelaio", "Stato", "Esito", "Risultato", "GTK"};
const char* const kDateColumns[] = {"DataRichiesta", "PFDatNas", "DataRiferimento"};

volatile std::size_t g_sink = 0;

// Connects, selects every row and reads every column; returns the rows read.
// The connection stays open in `att`.
std::size_t PlainSelect(const Installation& installation, FbAttachment& att) {
    att = installation.Attach();
    FbTransaction tra(att);
    FbStatement query(att, tra, "select * from richieste");
    FbCursor rows = query.Open(tra);
    std::size_t n = 0, bytes = 0;
    while (rows.Fetch()) {
        for (const char* column : kTextColumns) bytes += rows.Text(column).size();
        for (const char* column : kDateColumns) bytes += rows.Date(column).has_value();
        ++n;
    }
    g_sink = bytes;
    return n;
}

// The reload's own queries (each kind of search in its order) with every
// column read, no queue built: what the reload costs the database side.
std::size_t OrderedSelect(const Installation& installation) {
    FbAttachment att = installation.Attach();
    std::size_t n = 0, bytes = 0;
    {
        FbTransaction tra(att);
        FbStatement query(att, tra, "select * from richieste where TipoRichiesta = ? order by Progressivo");
        for (const std::string_view letter : {std::string_view("F"), std::string_view("S")}) {
            FbCursor rows = query.Open(tra, {letter});
            while (rows.Fetch()) {
                for (const char* column : kTextColumns) bytes += rows.Text(column).size();
                for (const char* column : kDateColumns) bytes += rows.Date(column).has_value();
                ++n;
            }
        }
    }
    att.Detach();
    g_sink = bytes;
    return n;
}

double CpuSeconds(const timeval& from, const timeval& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) + static_cast<double>(to.tv_usec - from.tv_usec) / 1e6;
}

std::size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

}  // namespace
}  // namespace corvano::bench

int main() {
    using namespace corvano;
    using namespace corvano::bench;
    Installation installation;
    // One search in ten is finished (its result waits in the output queue).
    FillRows(installation, kSearches - kSearches / 10, false);
    FillRows(installation, kSearches / 10, true);

    // A first select warms the engine and the file cache for both runs; its
    // connection stays open so the engine's page cache stays allocated.
    FbAttachment warm, plain;
    PlainSelect(installation, warm);
    const auto t0 = Clock::now();
    const std::size_t selected = PlainSelect(installation, plain);
    const double selectSeconds = Seconds(Clock::now() - t0);
    plain.Detach();
    struct rusage orderedBefore {}, orderedAfter {};
    getrusage(RUSAGE_SELF, &orderedBefore);
    const auto t2 = Clock::now();
    const std::size_t ordered = OrderedSelect(installation);
    const double orderedSeconds = Seconds(Clock::now() - t2);
    getrusage(RUSAGE_SELF, &orderedAfter);
    std::printf("the reload's ordered queries alone: %zu rows in %.3f s (%.3f s user, %.3f s system)\n", ordered,
                orderedSeconds, CpuSeconds(orderedBefore.ru_utime, orderedAfter.ru_utime),
                CpuSeconds(orderedBefore.ru_stime, orderedAfter.ru_stime));
    malloc_trim(0);

    const long rssBefore = ResidentBytes();
    const std::size_t heapBefore = HeapInUse();
    TcpServer server;
    server.SetBindAddress("127.0.0.1");
    server.SetPort(0);
    struct rusage usageBefore {}, usageAfter {};
    getrusage(RUSAGE_SELF, &usageBefore);
    const auto t1 = Clock::now();
    auto worker = std::make_unique<TMyServiceThread2>("", server);
    const double startSeconds = Seconds(Clock::now() - t1);
    getrusage(RUSAGE_SELF, &usageAfter);
    std::printf("start-up: %.3f s user, %.3f s system, %ld page faults\n",
                CpuSeconds(usageBefore.ru_utime, usageAfter.ru_utime), CpuSeconds(usageBefore.ru_stime, usageAfter.ru_stime),
                usageAfter.ru_minflt - usageBefore.ru_minflt);
    const long rssAfter = ResidentBytes();
    const std::size_t heapAfter = HeapInUse();
    const auto counts = worker->Counts();
    const std::size_t queued = counts.fast + counts.slow + counts.output;

    std::printf("reload: %zu searches queued in %.3f s (fast %zu, output %zu); plain select of %zu rows %.3f s\n",
                queued, startSeconds, counts.fast, counts.output, selected, selectSeconds);
    const double rssPer = static_cast<double>(rssAfter - rssBefore) / static_cast<double>(queued);
    const double heapPer = (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) /
                           static_cast<double>(queued);
    std::printf("memory per queued search: %.0f bytes resident, %.0f bytes of heap\n", rssPer, heapPer);
    if (queued != kSearches || selected != kSearches) {
        std::fprintf(stderr, "expected %zu searches\n", kSearches);
        return 1;
    }
    Result("Start-up reload of 100,000 searches", startSeconds, selectSeconds, "s", AtMost(2.0));
    Figure("Memory per queued search (resident)", rssPer / 1024.0, "KB", "<= 4 KB", rssPer <= 4096.0);

    server.Stop();
    worker.reset();
    warm.Detach();
    return 0;
}
