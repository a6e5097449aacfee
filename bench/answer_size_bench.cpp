// Peak memory while a search receives a registry answer of 1x, 10x and 100x
// the answer size limit (DimensioneMassimaRisposta, 1 MiB here), as a ratio
// of the limit: a car-plate search (TVrexWsRequest::RicercaAutoveicolo)
// against an in-process registry-sim that streams a well-formed answer of that
// size, its bulk inside an element the contract does not list. The answer of
// the limit's size is read whole and the search succeeds; the larger ones are
// cut off at the limit (-2). The peak is the process's resident high-water
// mark (VmHWM, reset before each search through /proc/self/clear_refs) less
// the resident size just before the search (freed memory returned to the
// system first, a first search not measured). Goal: below 3x the limit.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "gateway/contracts/type_registry.h"
#include "gateway/registry/vrex_ws_request.h"
#include "platform/executable_dir.h"
#include "registry_sim.h"

namespace corvano::bench {
namespace {

constexpr size_t kLimite = size_t{1} << 20;

// A field of /proc/self/status in kB.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

struct Measurement {
    double rapporto = 0;  // peak / limit
    bool successo = false;
    int codice = 0;
};

Measurement OneRicerca(sim::RegistrySim& registro, size_t multiplo) {
    registro.SetFaultRules({sim::FaultRule{sim::FaultRule::Selector::Any, "", sim::FaultRule::Action::Endless, "", "",
                                           0, multiplo * kLimite}});
    // Freed memory goes back to the system first, so that what the search
    // takes shows in the high-water mark instead of reusing resident pages.
    malloc_trim(0);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long prima = StatusKb("VmRSS");
    TRisultatoVrexWs risultato;
    {
        TVrexWsRequest richiesta(false);
        richiesta.UrlWebService = "http://127.0.0.1:" + std::to_string(registro.HttpPort()) + "/";
        richiesta.RicercaAutoveicolo("A", "AB123CD", risultato, "");
    }
    const long picco = StatusKb("VmHWM");
    Measurement m;
    m.rapporto = static_cast<double>(picco - prima) * 1024.0 / static_cast<double>(kLimite);
    m.successo = risultato.Successo;
    m.codice = risultato.CodiceErrore;
    return m;
}

void BM_PeakMemory(benchmark::State& state) {
    static std::unique_ptr<sim::RegistrySim> registro;
    static std::filesystem::path dir;
    if (!registro) {
        contracts::InitializeContractTables();
        dir = std::filesystem::temp_directory_path() / ("answer_size_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "VrexWsService.ini") << "[VREX]\nDimensioneMassimaRisposta=1M\n";
        OverrideExecutableDir(dir);
        sim::RegistrySimOptions options;
        options.responsesDir = dir;
        registro = std::make_unique<sim::RegistrySim>(options);
        registro->Start();
        OneRicerca(*registro, 1);  // first-time set-up of the transport and the reader, not measured
    }
    const size_t multiplo = static_cast<size_t>(state.range(0));
    Measurement peggiore;
    for (auto _ : state) {
        const Measurement m = OneRicerca(*registro, multiplo);
        if (m.rapporto >= peggiore.rapporto) peggiore = m;
    }
    state.counters["peak_over_limit"] = peggiore.rapporto;
    const bool atteso = multiplo == 1 ? peggiore.successo : (!peggiore.successo && peggiore.codice == -2);
    if (!atteso) state.SkipWithError("the search did not end as expected (1x: success, more: -2)");
    std::printf("RESULT|Peak memory receiving an answer of %zux the size limit (1 MiB)|%.2fx limit|-|-|< 3x|%s\n",
                multiplo, peggiore.rapporto, peggiore.rapporto < 3.0 && atteso ? "yes" : "no");
    std::fflush(stdout);
}

BENCHMARK(BM_PeakMemory)->Arg(1)->Arg(10)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvano::bench

BENCHMARK_MAIN();
