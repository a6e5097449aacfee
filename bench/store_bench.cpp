// Stored searches per second: InserisciRichiesta against a raw insert of the
// same row through the same client layer, with the same pattern (statement
// prepared once, one transaction committed per search). The ratio of the two
// rates is printed at the end of the run.
#include "gateway/documents/ricerche_document.h"
#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"
#include "gateway/store/request_store.h"
#include "platform/executable_dir.h"
#include "platform/guid.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvano {
namespace {

// Names 41 columns and 41 placeholders; the order must match the vector RawRow returns, since
// values are bound by position.
constexpr const char* kInsert =
    "INSERT INTO richieste (TipoRichiesta,IdRichiesta,DataRichiesta,UtenteCisco,PasswordCisco,"
    "NuovaPasswordCisco,ConfermaPassordCisco,UtenteVrex,PasswordVrex,NuovaPasswordVrex,ConfermaPasswordVrex,"
    "NomeConnessioneVpn,UrlWebService,UrlWebServiceCambioPassword,TipoRicerca,TipoTarga,Targa,NazioneTarga,"
    "TargaProva,PFCognome,PFNome,PFComNas,PFProvNas,PFNasNas,PFDatNas,PGDenominazione,PGOrigineSede,"
    "PGComuneSede,PGProvinciaSede,PGCodiceSinominia,PGProgressivoSinominia,DataRiferimento,Pdf,"
    "TipoInfrazioneEstero,AnteprimaPatente,NumeroTelaio,TipoTelaio,Stato,Esito,Risultato,GTK) VALUES "
    "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?)";

// A fixed identifier for the prepared row; BM_RawInsert replaces it with a new one on every
// iteration.
const char* const kId = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

// A typical vehicle search as a client sends it.
void Fill(TXMLRicercaType r) {
    // Setting the fields in place only works if r refers to the element inside the document, as
    // its use in BM_InserisciRichiesta shows.
    r.set_DataRichiesta("05/03/2026");
    auto c = r.Credenziali();
    c.set_Utente("utente.vrex");
    c.set_PasswordUtente("Password1!");
    c.set_UtenteCisco("utente.cisco");
    c.set_PasswordCisco("Password2!");
    c.set_NomeConnessione("vpn.registro.example");
    c.set_UrlWebService("https://ws.registro.example/servizi/");
    c.set_UrlWebServiceCambioPassword("https://ws.registro.example/password/");
    r.TipoRicerca().set_tipo("T");
    r.Targa().set_tipo("A");
    r.Targa().set_numero("AB123CD");
    r.Targa().set_stato("I");
    r.AnagraficaFisica().set_Cognome("D'Angelo");
    r.AnagraficaFisica().set_Nome("Nicolò");
    r.set_DataRiferimento("31/12/2026");
    r.set_Pdf("true");
}

// The same 41 values InserisciRichiesta binds for that search.
std::vector<FbValue> RawRow() {
    using namespace std::chrono;
    // The one empty text reused for every column the search leaves unset.
    const std::string_view e;
    // Index 1 is IdRichiesta; the Pdf value true is stored as "S"; PFDatNas is bound as a null,
    // not as empty text.
    return {std::string_view("F"), std::string_view(kId), CalendarDate{sys_days{2026y / March / 5}},
            std::string_view("utente.cisco"), std::string_view("Password2!"), e, e,
            std::string_view("utente.vrex"), std::string_view("Password1!"), e, e,
            std::string_view("vpn.registro.example"), std::string_view("https://ws.registro.example/servizi/"),
            std::string_view("https://ws.registro.example/password/"), std::string_view("T"),
            std::string_view("A"), std::string_view("AB123CD"), std::string_view("I"), std::string_view("N"),
            std::string_view("D'Angelo"), std::string_view("Nicolò"), e, e, e, FbNull{}, e, e, e, e, e, e,
            CalendarDate{sys_days{2026y / December / 31}}, std::string_view("S"), e, std::string_view("N"), e, e,
            std::string_view("0"), std::string_view("0"), FbBlobText{""}, e};
}

// A fresh installation directory with the database and its table.
struct Installation {
    // Points ExecutableDir at the temporary directory and creates the database there; it aborts on
    // failure so no benchmark runs against a missing database.
    Installation() {
        OverrideExecutableDir(dir.path());
        corvano::RecursiveMutex m;
        RequestStore store(m, false);
        if (!store.CreaConnessioneDatabase("SYSDBA", "quillfern")) std::abort();
    }
    // The destructor body runs before dir is destroyed, so the override is cleared while the
    // directory still exists.
    ~Installation() { OverrideExecutableDir({}); }
    test::TempDir dir;
};

// Only InserisciRichiesta and the identifier it needs are timed; the document is built once,
// outside the loop.
void BM_InserisciRichiesta(benchmark::State& state) {
    Installation inst;
    corvano::RecursiveMutex m_criticalSection;
    RequestStore store(m_criticalSection, false);
    store.CreaConnessioneDatabase("SYSDBA", "quillfern");
    RicercheDocument doc;
    doc.NewRicerche(true);
    auto r = doc.GetRicerche().Fast().Add();
    Fill(r);
    // Each SEND gets a new identifier, as the gateway gives it.
    for (auto _ : state) store.InserisciRichiesta(r, "F", NewGuidText());
    state.SetItemsProcessed(state.iterations());
}

// Bypasses RequestStore and attaches directly to the database file the installation created.
void BM_RawInsert(benchmark::State& state) {
    Installation inst;
    FbAttachment att =
        FbAttachment::Attach({(inst.dir / "richieste.fdb").string(), "SYSDBA", "quillfern", "UTF8"});
    std::unique_ptr<FbStatement> insert;
    std::vector<FbValue> row = RawRow();
    for (auto _ : state) {
        const std::string id = NewGuidText();
        // The view points into id, which lives only until the end of this iteration, so Execute
        // must use it before the next pass.
        row[1] = std::string_view(id);
        FbTransaction tra(att);
        // The statement is prepared lazily on the first pass, since it needs a transaction, and is
        // then reused, matching the prepare-once pattern.
        if (!insert) insert = std::make_unique<FbStatement>(att, tra, kInsert);
        insert->Execute(tra, row);
        tra.Commit();
    }
    insert.reset();
    state.SetItemsProcessed(state.iterations());
}

// Real time gives wall-clock rates, which include waiting on each commit and not only CPU time.
BENCHMARK(BM_InserisciRichiesta)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_RawInsert)->MinTime(3.0)->UseRealTime();

// Remembers each benchmark's rate to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Strips everything from the first '/', so a name such as
    // BM_RawInsert/min_time:3.000/real_time is stored as BM_RawInsert; runs without the
    // items_per_second counter are skipped.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) continue;
            const std::string name = run.benchmark_name();
            rates[name.substr(0, name.find('/'))] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace
}  // namespace corvano

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    corvano::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark excluded by a filter is missing from the map; operator[] then yields 0, and the
    // check below skips the ratio.
    const double store = reporter.rates["BM_InserisciRichiesta"];
    const double raw = reporter.rates["BM_RawInsert"];
    if (store > 0 && raw > 0) {
        std::printf("InserisciRichiesta %.1f/s, raw insert %.1f/s, ratio %.3f (goal >= 0.8)\n", store, raw,
                    store / raw);
        // Pipe-separated summary line; for example 400/s against 500/s gives a ratio of 0.800,
        // which meets the goal and prints "yes".
        std::printf("RESULT|InserisciRichiesta (store layer)|%.4g /s|%.4g /s|%.3f|>= 0.8|%s\n", store, raw,
                    store / raw, store / raw >= 0.8 ? "yes" : "no");
    }
    benchmark::Shutdown();
    return 0;
}
