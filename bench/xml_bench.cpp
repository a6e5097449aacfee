// Reading and writing the largest vehicle response of the contract fixtures
// (the motor-vehicle details with co-owners and transfers): parse the SOAP
// response, read it into the contract's message object and write the result
// form, against a plain pugixml parse and print of the same bytes.
#include "bench/bench_support.h"
#include "gateway/contracts/type_registry.h"
#include "gateway/contracts/xml_reader.h"
#include "gateway/contracts/xml_writer.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <sstream>

namespace corvano::bench {
namespace {

constexpr const char* kContract = "dettaglioAutoveicoloComproprietariTrasferimentiRes";

const std::string& ResponseBytes() {
    static const std::string bytes = [] {
        const auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" /
                          "contracts" / (std::string(kContract) + ".response.xml");
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "missing fixture %s\n", path.c_str());
            std::abort();
        }
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    return bytes;
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

void BM_ReadWriteResponse(benchmark::State& state) {
    const std::string& bytes = ResponseBytes();
    const auto& contract = contracts::ContractTables().Contract(kContract);
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_buffer(bytes.data(), bytes.size())) std::abort();
        const contracts::Message response = contracts::ReadResponse(document, contract);
        std::string text = contracts::ResultElementText(response, contract.responseElement);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_PugixmlParsePrint(benchmark::State& state) {
    const std::string& bytes = ResponseBytes();
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_buffer(bytes.data(), bytes.size())) std::abort();
        StringWriter out;
        document.save(out, "", pugi::format_raw);
        benchmark::DoNotOptimize(out.text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Several short repetitions, compared by their medians: on a shared machine a
// burst of load then spoils one repetition instead of the whole figure.
BENCHMARK(BM_ReadWriteResponse)->MinTime(0.2)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_PugixmlParsePrint)->MinTime(0.2)->Repetitions(9)->ReportAggregatesOnly(true);

// Keeps each benchmark's median time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name;
            times[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;  // in the run's time unit (ns)
};

}  // namespace
}  // namespace corvano::bench

int main(int argc, char** argv) {
    using namespace corvano::bench;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.times["BM_ReadWriteResponse"];
    const double plain = reporter.times["BM_PugixmlParsePrint"];
    std::printf("response of %zu bytes\n", ResponseBytes().size());
    Result("Read and write the largest vehicle response", ours / 1000.0, plain / 1000.0, "us", AtMost(3.0));
    benchmark::Shutdown();
    return 0;
}
