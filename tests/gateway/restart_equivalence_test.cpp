// Restart equivalence of the real VrexWsService: a queued search is the same
// search after a restart, whatever form its values came in. A seeded
// generator writes searches of every kind with values drawn from the whole
// grammar of the reader of each value (every date form each date's reader
// takes and many it refuses, flags in any letter case and with blanks, empty
// and absent attributes, characters of four bytes, the longest values a
// column takes, XML's special characters), sends them as one request and lets
// them run three times in one installation: straight away; queued while the
// worker waits, the gateway stopped cleanly and started again; and queued, the
// gateway killed (SIGKILL) and started again. The registry simulator records
// every request it receives: the three runs must send the registry the same
// requests, byte for byte (but for the moment of each call) and in the same
// order, and give each search the same outcome.
//
// The suite runs seeds 1-2 of 14 searches; `make restart-test SEEDS=1-100 SEARCHES=40`
// runs more (environment RESTART_SEEDS "A-B" or "A", RESTART_SEARCHES).
// A failure names its seed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "common/value_helpers.h"
#include "common/xml_escaping.h"
#include "tests/support/seed_range.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/support/esito_of.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

// The requests the registry received, in order, and the outcome of each search
// (as the GET replies gave them, in the order they came).
struct RunRecord {
    std::vector<std::string> requests;
    std::vector<std::string> outcomes;
};

class Generator {
public:
    Generator(uint32_t seed, uint16_t registryPort) : random_(seed), port_(registryPort) {}

    // Value forms drawn, by family (for the summary line).
    std::map<std::string, std::set<std::string>>& Forms() { return forms_; }

    std::string Search() {
        // The kind letter as clients write it, in any case and with blanks now and then.
        static const std::vector<std::string> kinds = {"T", "T", "T", "F", "G", "A", "R", "D", "L", "P", "",
                                                       "t", " T", "X", "f"};
        const std::string tipo = Pick(kinds, "kind");
        std::string xml = "<Ricerca>";
        xml += "<DataRichiesta>" + Escaped(RequestDate(), false) + "</DataRichiesta>";
        xml += "<Credenziali>";
        xml += Element("Utente", Maybe(10, "demo", [&] { return Pick({"DEMO", " demo", "demo ", ""}, "user"); }));
        xml += Element("PasswordUtente", Maybe(10, "demo", [&] { return Pick({"Demo", "demo\t", ""}, "password"); }));
        xml += Element("UrlWebService", "http://127.0.0.1:" + std::to_string(port_) + "/");
        if (Chance(4)) xml += Element("UrlWebServiceCambioPassword", "http://127.0.0.1:" + std::to_string(port_) + "/");
        xml += "</Credenziali>";
        if (tipo == "P" || tipo.empty() || Chance(8)) {
            const std::string nuova = Text(kCredential);
            xml += "<CambioPassword>" + Element("nuovaPassword", nuova) +
                   Element("confermaPassword", Chance(5) ? Text(kCredential) : nuova) + "</CambioPassword>";
        }
        xml += "<TipoRicerca" + Attribute("tipo", tipo) + "/>";
        if ((tipo != "F" && tipo != "G" && tipo != "L") || Chance(3)) xml += Plate();
        if (tipo == "F" || tipo == "f" || Chance(3)) xml += Person();
        if (tipo == "G" || Chance(4)) xml += Company();
        if (tipo == "L" || Chance(4)) {
            xml += "<Telaio" + Attribute("numero", Chance(3) ? Pick({"ZDM1RC5J05B999999"}, "chassis") : Text(kCode)) +
                   Attribute("tipo", Pick({"A", "M", "R", "C", "", "a"}, "chassis kind")) + "/>";
        }
        if (Chance(2)) xml += Element("DataRiferimento", AnyDate("reference date"));
        if (Chance(2)) xml += Element("Pdf", Flag("Pdf"));
        if (Chance(2)) xml += Element("AnteprimaPatente", Flag("AnteprimaPatente"));
        if (Chance(3)) {
            xml += Element("TipoInfrazioneEstero",
                           Chance(2) ? Pick({"USO_INDEBITO_DI_TELEFONO_CELLULARE_O_DI_ALTRI_DISPOSITIVI_DI_COMUNICAZIONE_"
                                             "DURANTE_LA_GUIDA",
                                             "ECCESSO_DI_VELOCITA", " ECCESSO_DI_VELOCITA"},
                                            "infraction")
                                     : Text(2 * kCode));
        }
        if (Chance(3)) xml += Element("GoogleTranslateApiKey", Text(1000));
        return xml + "</Ricerca>";
    }

private:
    static constexpr std::size_t kCredential = 500, kName = 500, kCode = 100;

    bool Chance(unsigned in) { return random_() % in == 0; }
    std::string Pick(const std::vector<std::string>& values, const std::string& family) {
        const std::string& v = values[random_() % values.size()];
        forms_[family].insert(v);
        return v;
    }
    template <typename F>
    std::string Maybe(unsigned oneIn, std::string usual, F other) {
        return Chance(oneIn) ? other() : usual;
    }

    // Non-ASCII as character references: the document stays plain ASCII
    // whatever encoding the gateway reads it in.
    static std::string Escaped(const std::string& utf8, bool attribute) {
        std::string out;
        for (std::size_t i = 0; i < utf8.size();) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c < 0x80) {
                const std::string one(1, static_cast<char>(c));
                out += c == '\t' || c == '\n' ? "&#" + std::to_string(c) + ";"
                                              : (attribute ? EscapeXmlAttribute(one) : EscapeXmlText(one));
                ++i;
                continue;
            }
            const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            char32_t cp = c & (0xFF >> (n + 1));
            for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
            i += n;
        }
        return out;
    }
    // An element, left out now and then; empty now and then.
    std::string Element(const std::string& name, const std::string& value) {
        if (Chance(25)) return "";
        return "<" + name + ">" + Escaped(value, false) + "</" + name + ">";
    }
    std::string Attribute(const std::string& name, const std::string& value) {
        if (Chance(25)) return "";
        return " " + name + "=\"" + Escaped(value, true) + "\"";
    }

    // A client's text: up to `width` characters (now and then exactly that
    // many), of letters, digits, blanks, quotes, XML's special characters,
    // accented letters, the euro sign and characters of four bytes.
    std::string Text(std::size_t width) {
        static const std::vector<std::string> pieces = {
            "A", "b", "Z", "7", "0", " ", "'", "\"", "&", "<", ">", "-", "/", ".",
            "\xC3\xA8", "\xC3\x8C", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "\xF0\x9F\x98\x80", "\t"};
        std::size_t length;
        switch (random_() % 6) {
            case 0: length = 0; forms_["text"].insert("empty"); break;
            case 1: length = width; forms_["text"].insert("longest"); break;
            default: length = 1 + random_() % std::min<std::size_t>(width, 40); break;
        }
        // Blanks around (three of the characters), now and then.
        const bool blanks = length > 3 && Chance(4);
        if (blanks) {
            length -= 3;
            forms_["text"].insert("blanks around");
        }
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            const std::string& p = pieces[random_() % pieces.size()];
            if (p.size() == 4) forms_["text"].insert("4-byte character");
            text += p;
        }
        return blanks ? "  " + text + " " : text;
    }

    std::string Flag(const std::string& family) {
        return Pick({"TRUE", "true", "True", "tRUE", " TRUE", "TRUE ", "\tTRUE", "FALSE", "false", "", "S", "1", "yes"},
                    family);
    }

    // Today's date in the forms the queue's age reader takes (a date it
    // cannot read is refused at SEND, tested on its own).
    std::string RequestDate() {
        const std::chrono::year_month_day t{Today()};
        const unsigned d = static_cast<unsigned>(t.day()), m = static_cast<unsigned>(t.month());
        const int y = static_cast<int>(t.year());
        char buffer[64];
        const unsigned form = random_() % 5;
        switch (form) {
            case 0: std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04d", d, m, y); break;
            case 1: std::snprintf(buffer, sizeof buffer, "%u/%u/%04d", d, m, y); break;
            case 2: std::snprintf(buffer, sizeof buffer, "%02u/%02u/%02d", d, m, y % 100); break;
            case 3: std::snprintf(buffer, sizeof buffer, " %02u/%02u/%04d\t", d, m, y); break;
            default: std::snprintf(buffer, sizeof buffer, "%u/%02u/%02d ", d, m, y % 100); break;
        }
        forms_["request date"].insert("form " + std::to_string(form));
        return buffer;
    }

    // A date in one of the forms any date reader takes, or one none takes.
    std::string AnyDate(const std::string& family) {
        const int y = Chance(6) ? std::stoi(Pick({"1", "99", "1899", "9999", "2026"}, family + " year"))
                                : 1900 + static_cast<int>(random_() % 200);
        const unsigned m = 1 + random_() % 13, d = 1 + random_() % 31;  // now and then no date at all
        char buffer[96];
        const unsigned form = random_() % 16;
        switch (form) {
            case 0: std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04d", d, m, y); break;     // DD/MM/YYYY
            case 1: std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04d", m, d, y); break;     // MM/DD/YYYY
            case 2: std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", y, m, d); break;     // YYYY-MM-DD
            case 3: std::snprintf(buffer, sizeof buffer, "%04d.%02u.%02u", y, m, d); break;     // any separators
            case 4: std::snprintf(buffer, sizeof buffer, "%02u-%02u-%04d", d, m, y); break;     // pieces at places
            case 5: std::snprintf(buffer, sizeof buffer, "%02u.%02u.%04d", d, m, y); break;
            case 6: std::snprintf(buffer, sizeof buffer, "%u/%u/%04d", d, m, y); break;         // one digit
            case 7: std::snprintf(buffer, sizeof buffer, "%02u/%02u/%02d", d, m, y % 100); break;  // two-digit year
            case 8: std::snprintf(buffer, sizeof buffer, "+%u/%02u/%04d", d % 10, m, y); break;  // a sign
            case 9: std::snprintf(buffer, sizeof buffer, " %02u/%02u/%04d ", d, m, y); break;   // blanks
            case 10: std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04dT00", d, m, y); break;  // trailing text
            case 11: std::snprintf(buffer, sizeof buffer, "30/12/1899"); break;                  // the zero date
            case 12: return Pick({"", "/  /", "NULL", "oggi", "00/00/0000", "31/02/2026", "29/02/2024"}, family);
            case 13: return Text(12);
            case 14: std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04d", d % 28 + 1, m % 12 + 1, y); break;
            default: std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", y, m, d % 28 + 1); break;
        }
        forms_[family].insert("form " + std::to_string(form));
        return buffer;
    }

    std::string Plate() {
        std::string numero = Chance(3) ? Pick({"X001MI", "X002SP", "AB123CD", "XA123BC", "X9Y8Z7", "U1B765432C"}, "plate")
                                       : Text(kCode);
        return "<Targa" + Attribute("tipo", Pick({"A", "M", "C", "R", "T", "", "a", "X"}, "plate kind")) +
               Attribute("numero", numero) + Attribute("stato", Pick({"", "I", "D", "F", "CH", " D", "d"}, "country")) +
               (Chance(2) ? Attribute("isTargaProva", Flag("isTargaProva")) : std::string()) + "/>";
    }

    std::string Person() {
        return "<AnagraficaFisica" + Attribute("Cognome", Chance(4) ? "D'Angelo" : Text(kName)) +
               Attribute("Nome", Text(kName)) + Attribute("ComuneNascita", Text(kName)) +
               Attribute("SiglaProvinciaNascita", Text(kCode)) + Attribute("SiglaStatoEsteroNascita", Text(kCode)) +
               Attribute("DataNascita", AnyDate("birth date")) + "/>";
    }

    std::string Company() {
        return "<AnagraficaGiuridica" + Attribute("Denominazione", Text(2 * kName)) +
               Attribute("OrigineSede", Pick({"I", "E", "", " I"}, "seat")) + Attribute("ComuneSede", Text(kName)) +
               Attribute("SiglaProvinciaSede", Text(kCode)) + Attribute("CodiceSinonimia", Text(kCode)) +
               Attribute("ProgressivoSinonimia", Pick({"", "0", "7", "+7", " 7", "x"}, "synonym")) + "/>";
    }

    std::mt19937 random_;
    uint16_t port_;
    std::map<std::string, std::set<std::string>> forms_;
};

// A request as compared: the foreign vehicle search stamps each call with the
// moment it is made (its TimeStamp and RequestIdReq), which no restart can
// keep; those two are masked, everything else counts byte for byte.
std::string Comparable(std::string request) {
    for (const std::string element : {"TimeStamp", "RequestIdReq"}) {
        const std::string open = "<" + element + ">", close = "</" + element + ">";
        for (std::size_t at = request.find(open); at != std::string::npos; at = request.find(open, at + 1)) {
            const std::size_t from = at + open.size(), to = request.find(close, from);
            if (to == std::string::npos) break;
            request.replace(from, to - from, "(the moment of the call)");
        }
    }
    return request;
}

std::vector<std::filesystem::path> Recorded(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

enum class Stop { None, Clean, Kill };

class Equivalence {
public:
    Equivalence(uint32_t seed, int searches) : seed_(seed), searches_(searches) {}

    void Run() {
        record_ = gw_.Dir() / "registry-requests";
        std::filesystem::create_directories(record_);
        gw_.WriteIni(kRunning);
        gw_.StartRegistry({"--record", record_.string()});
        ASSERT_TRUE(gw_.StartGateway()) << gw_.GatewayOutput();

        Generator generator(seed_, gw_.RegistryPort());
        std::string fast, slow;
        for (int i = 0; i < searches_; ++i) {
            const std::string search = generator.Search();
            (search.size() % 3 == 0 ? slow : fast) += search;
        }
        document_ = "<Ricerche><Fast>" + fast + "</Fast><Slow>" + slow + "</Slow></Ricerche>";
        for (const auto& [family, values] : generator.Forms())
            for (const std::string& value : values) forms_.insert(family + ": " + value);

        const RunRecord straight = RunOnce(Stop::None);
        if (::testing::Test::HasFatalFailure()) return;
        for (const Stop stop : {Stop::Clean, Stop::Kill}) {
            const RunRecord restarted = RunOnce(stop);
            if (::testing::Test::HasFatalFailure()) return;
            Compare(straight, restarted, stop == Stop::Clean ? "stop" : "kill");
        }
        requests_ = straight.requests.size();
    }

    int Searches() const { return count_; }
    std::size_t Requests() const { return requests_; }
    // The value forms drawn, as "family: form".
    const std::set<std::string>& Forms() const { return forms_; }

private:
    // The worker checks its queues every few milliseconds, or once an hour.
    static constexpr const char* kRunning = "[VREX]\nTempoControllo=5\n";
    static constexpr const char* kWaiting = "[VREX]\nTempoControllo=3600000\n";

    RunRecord RunOnce(Stop stop) {
        const std::size_t before = Recorded(record_).size();
        if (stop != Stop::None) {
            // Queued while the worker waits, then the gateway goes.
            Restart(Stop::Clean, kWaiting);
            if (::testing::Test::HasFatalFailure()) return {};
        }
        const auto reply = gw_.Call(0, document_, 20s);
        EXPECT_TRUE(reply) << "SEND without reply";
        if (!reply) return {};
        EXPECT_EQ(reply->status, 2) << reply->text;
        const std::string id = reply->text;
        if (stop != Stop::None) {
            EXPECT_EQ(Recorded(record_).size(), before) << "the worker ran a search while it should wait";
            Restart(stop, kRunning);
            if (::testing::Test::HasFatalFailure()) return {};
        }
        RunRecord run;
        run.outcomes = Collect(id);
        const auto files = Recorded(record_);
        for (std::size_t i = before; i < files.size(); ++i) run.requests.push_back(Comparable(ReadFile(files[i])));
        return run;
    }

    void Restart(Stop how, const char* ini) {
        if (how == Stop::Kill) {
            gw_.Gateway().Kill();
        } else {
            gw_.Gateway().Signal(SIGTERM);
            ASSERT_TRUE(gw_.Gateway().Wait(20s)) << "no clean stop";
            gw_.Gateway().Stop();
        }
        gw_.WriteIni(ini);
        ASSERT_TRUE(gw_.StartGateway()) << gw_.GatewayOutput();
    }

    // Every search's outcome, collected with GET until the request has none left.
    std::vector<std::string> Collect(const std::string& id) {
        std::vector<std::string> outcomes;
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < until) {
            const auto reply = gw_.Call(2, id, 20s);
            if (!reply) {
                ADD_FAILURE() << "GET without reply";
                break;
            }
            if (reply->status == 1) break;  // all collected
            if (reply->status == 2) {
                outcomes.push_back(EsitoOf(reply->text));
                continue;
            }
            std::this_thread::sleep_for(20ms);  // status 3: still running
        }
        count_ = static_cast<int>(outcomes.size());
        return outcomes;
    }

    void Compare(const RunRecord& straight, const RunRecord& restarted, const char* how) {
        EXPECT_EQ(restarted.outcomes.size(), static_cast<std::size_t>(searches_)) << "searches collected after the " << how;
        const std::size_t n = std::min(straight.requests.size(), restarted.requests.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (straight.requests[i] != restarted.requests[i]) {
                ADD_FAILURE() << "registry request " << i + 1 << " differs after the " << how << ":\nwithout:\n"
                              << straight.requests[i].substr(0, 4000) << "\nafter:\n"
                              << restarted.requests[i].substr(0, 4000);
                return;
            }
        }
        EXPECT_EQ(straight.requests.size(), restarted.requests.size()) << "registry requests without and after the " << how;
        std::vector<std::string> a = straight.outcomes, b = restarted.outcomes;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << "outcomes without and after the " << how;
    }

    uint32_t seed_;
    int searches_;
    int count_ = 0;
    std::size_t requests_ = 0;
    std::set<std::string> forms_;
    std::string document_;
    std::filesystem::path record_;
    GatewayInstallation gw_;
};

int SearchesPerSeed() {
    const char* text = std::getenv("RESTART_SEARCHES");
    return text && *text ? std::stoi(text) : 14;
}

TEST(RestartEquivalence, AQueuedSearchSendsTheSameRequestsAfterAStopOrAKill) {
    const auto [first, last] = SeedRange("RESTART_SEEDS", 1, 2);
    int seeds = 0, searches = 0;
    std::size_t requests = 0;
    std::set<std::string> forms;
    const auto started = std::chrono::steady_clock::now();
    for (uint32_t seed = first; seed <= last; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: RESTART_SEEDS=" + std::to_string(seed) +
                     " RESTART_SEARCHES=" + std::to_string(SearchesPerSeed()) + ")");
        Equivalence run(seed, SearchesPerSeed());
        run.Run();
        ++seeds;
        searches += run.Searches();
        requests += run.Requests();
        forms.insert(run.Forms().begin(), run.Forms().end());
        if (::testing::Test::HasFailure()) {
            std::printf("restart equivalence: seed %u failed (replay with RESTART_SEEDS=%u RESTART_SEARCHES=%d)\n", seed,
                        seed, SearchesPerSeed());
            break;
        }
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::printf("restart equivalence: %d seeds, %d searches, %zu registry requests each way, %zu distinct value forms, %lld s\n",
                seeds, searches, requests, forms.size(), static_cast<long long>(seconds));
}

}  // namespace
}  // namespace corvano::test
