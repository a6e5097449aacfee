#pragma once
// What the benchmarks share: a throw-away installation directory with its
// request database, the machine-readable result line that scripts/run-bench.sh
// collects into the final table, and small timing helpers.
//
// Result line: "RESULT|<row>|<measured>|<baseline>|<ratio>|<goal>|<yes/no>",
// the goal written as "<= 1.3" or ">= 0.8" against the ratio.
#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"
#include "gateway/store/request_store.h"
#include "platform/executable_dir.h"
#include "platform/guid.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <string>
#include <vector>

namespace corvano::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The goal of a row: the ratio measured / baseline must stay at most (or at least) `limit`.
struct Goal {
    bool atMost;
    double limit;
    bool Holds(double ratio) const { return atMost ? ratio <= limit : ratio >= limit; }
};
inline constexpr Goal AtMost(double limit) { return {true, limit}; }
inline constexpr Goal AtLeast(double limit) { return {false, limit}; }

// Prints one row of the final table. `measured` and `baseline` are shown as
// given (with their unit); the ratio is measuredValue / baselineValue.
inline bool Result(const std::string& row, double measuredValue, double baselineValue, const char* unit,
                   Goal goal) {
    const double ratio = baselineValue > 0 ? measuredValue / baselineValue : 0;
    const bool ok = baselineValue > 0 && goal.Holds(ratio);
    std::printf("RESULT|%s|%.4g %s|%.4g %s|%.3f|%s %.3g|%s\n", row.c_str(), measuredValue, unit, baselineValue,
                unit, ratio, goal.atMost ? "<=" : ">=", goal.limit, ok ? "yes" : "no");
    std::fflush(stdout);
    return ok;
}

// A figure with no baseline (reported for the table, e.g. memory per search).
inline void Figure(const std::string& row, double value, const char* unit, const char* goalText, bool ok) {
    std::printf("RESULT|%s|%.4g %s|-|-|%s|%s\n", row.c_str(), value, unit, goalText, ok ? "yes" : "no");
    std::fflush(stdout);
}

// Median and 99th percentile of samples (seconds).
struct Percentiles {
    double p50 = 0, p99 = 0;
};
inline Percentiles Summarize(std::vector<double> samples) {
    Percentiles p;
    if (samples.empty()) return p;
    std::sort(samples.begin(), samples.end());
    p.p50 = samples[samples.size() / 2];
    p.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    return p;
}

// A fresh installation directory that ExecutableDir() points to, with an
// empty request database (created by the store the way the gateway creates it).
class Installation {
public:
    Installation() {
        OverrideExecutableDir(dir_.path());
        corvano::RecursiveMutex m;
        RequestStore store(m, false);
        if (!store.CreaConnessioneDatabase("SYSDBA", "quillfern")) {
            std::fprintf(stderr, "cannot create the request database in %s\n", dir_.path().c_str());
            std::abort();
        }
    }
    ~Installation() { OverrideExecutableDir({}); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    std::filesystem::path Database() const { return dir_ / "richieste.fdb"; }
    FbAttachment Attach() const {
        return FbAttachment::Attach({Database().string(), "SYSDBA", "quillfern", "UTF8"});
    }

private:
    test::TempDir dir_;
};

// The insert that InserisciRichiesta runs, with its 41 parameters.
inline constexpr const char* kInsertRequestSql =
    "INSERT INTO richieste (TipoRichiesta,IdRichiesta,DataRichiesta,UtenteCisco,PasswordCisco,"
    "NuovaPasswordCisco,ConfermaPassordCisco,UtenteVrex,PasswordVrex,NuovaPasswordVrex,ConfermaPasswordVrex,"
    "NomeConnessioneVpn,UrlWebService,UrlWebServiceCambioPassword,TipoRicerca,TipoTarga,Targa,NazioneTarga,"
    "TargaProva,PFCognome,PFNome,PFComNas,PFProvNas,PFNasNas,PFDatNas,PGDenominazione,PGOrigineSede,"
    "PGComuneSede,PGProvinciaSede,PGCodiceSinominia,PGProgressivoSinominia,DataRiferimento,Pdf,"
    "TipoInfrazioneEstero,AnteprimaPatente,NumeroTelaio,TipoTelaio,Stato,Esito,Risultato,GTK) VALUES "
    "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?)";

// The 41 values InserisciRichiesta binds for the typical car-plate search of
// SearchXml() below, with the given list letter, identifier, request date,
// state and result.
inline std::vector<FbValue> RowValues(std::string_view letter, std::string_view id, CalendarDate date,
                                      std::string_view stato, std::string_view risultato) {
    using namespace std::chrono;
    const std::string_view e;
    return {letter, id, date, std::string_view("utente.cisco"), std::string_view("Password2!"), e, e,
            std::string_view("utente.vrex"), std::string_view("Password1!"), e, e,
            std::string_view("vpn.registro.example"), std::string_view("https://ws.registro.example/servizi/"),
            std::string_view("https://ws.registro.example/password/"), std::string_view("T"),
            std::string_view("A"), std::string_view("AB123CD"), std::string_view("I"), std::string_view("N"),
            std::string_view("D'Angelo"), std::string_view("Nicolò"), e, e, e, FbNull{}, e, e, e, e, e, e,
            CalendarDate{sys_days{2026y / December / 31}}, std::string_view("S"), e, std::string_view("N"), e, e,
            stato, stato, FbBlobText{risultato}, e};
}

// The `Ricerca` element a client sends for that search, dated `date` (DD/MM/YYYY).
inline std::string SearchXml(const std::string& date) {
    return "<Ricerca><DataRichiesta>" + date +
           "</DataRichiesta><Credenziali><Utente>utente.vrex</Utente><PasswordUtente>Password1!</PasswordUtente>"
           "<UtenteCisco>utente.cisco</UtenteCisco><PasswordCisco>Password2!</PasswordCisco>"
           "<NomeConnessione>vpn.registro.example</NomeConnessione>"
           "<UrlWebService>https://ws.registro.example/servizi/</UrlWebService>"
           "<UrlWebServiceCambioPassword>https://ws.registro.example/password/</UrlWebServiceCambioPassword>"
           "</Credenziali><TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"AB123CD\" stato=\"I\"/>"
           "<AnagraficaFisica Cognome=\"D'Angelo\" Nome=\"Nicol\xF2\"/>"
           "<DataRiferimento>31/12/2026</DataRiferimento><Pdf>true</Pdf></Ricerca>";
}

// Stores `count` rows of that search in one transaction (setup only: the
// gateway commits each search on its own). Returns their identifiers, one per
// row. Finished rows carry Stato "1", Esito "1" and a short result.
inline std::vector<std::string> FillRows(const Installation& installation, std::size_t count, bool finished,
                                         std::string_view letter = "F") {
    std::vector<std::string> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) ids.push_back(NewGuidText());
    FbAttachment att = installation.Attach();
    const CalendarDate today = Today();
    {
        FbTransaction tra(att);
        FbStatement insert(att, tra, kInsertRequestSql);
        for (const std::string& id : ids)
            insert.Execute(tra, RowValues(letter, id, today, finished ? "1" : "0",
                                          finished ? "<risultato>AB123CD</risultato>" : ""));
        tra.Commit();
    }
    att.Detach();
    return ids;
}

// Resident set size of the process in bytes (from /proc/self/statm).
inline long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace corvano::bench
