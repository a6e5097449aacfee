// A model-based durability test of the real VrexWsService with the registry
// and bridge simulators: a seeded random sequence of SENDs (one or several
// searches, long values, through the VPN and direct, refused VPN logins,
// password changes), DELETEs, GETs, clean stops and SIGKILLs, checked
// against a small model after every step and drained at the end. Every
// acknowledged search must be collected once with its own outcome, or be
// withdrawn because a client or a refused login said so, or still be
// collectable; never lost, never doubled, never another search's outcome, and
// no new password ever comes back.
//
// The suite runs seeds 1-6 of 30 steps; `make model-test SEEDS=1-200 STEPS=60` runs more
// (environment MODEL_SEEDS "A-B" or "A", MODEL_STEPS). A failure names its seed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "common/value_helpers.h"
#include "tests/support/seed_range.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/support/esito_of.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

enum class Kind { Direct, VpnOk, VpnRefused, VpnPasswordChange, RegistryPasswordChange };

struct Search {
    std::string id;
    std::string plate;  // unique: names the search in a GET reply
    Kind kind;
    bool fast;
    bool collected = false;
    // May be missing at the end: a DELETE of its request came while it was
    // queued, or a refused login of its VPN user.
    bool mayBeWithdrawn = false;
    // Seen withdrawn (its request answered "not present"): must never come back.
    bool gone = false;
};

constexpr const char* kInfraction =
    "USO_INDEBITO_DI_TELEFONO_CELLULARE_O_DI_ALTRI_DISPOSITIVI_DI_COMUNICAZIONE_DURANTE_LA_GUIDA";

class Model {
public:
    Model(uint32_t seed, int steps) : seed_(seed), steps_(steps), random_(seed) {}

    void Run() {
        gw_.WriteIni("[VREX]\nTempoControllo=40\n");
        gw_.SimConfig("accept=vpnuser:vpnpw\naccept=chg:demo\nrefuse=badvpn\nconfirm_password_change=1\n");
        gw_.StartRegistry({"--fault", "* delay 20"});
        ASSERT_TRUE(gw_.StartGateway()) << gw_.GatewayOutput();
        for (int step = 0; step < steps_; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const unsigned dice = random_() % 100;
            if (dice < 40)
                Send();
            else if (dice < 70)
                Get();
            else if (dice < 80)
                Delete();
            else if (dice < 90)
                Restart(false);
            else
                Restart(true);
            if (::testing::Test::HasFatalFailure() || failed_) return;
            ++stepsRun_;
        }
        Drain();
    }
    int StepsRun() const { return stepsRun_; }

private:
    std::string NewPlate() { return "M" + std::to_string(seed_) + "X" + std::to_string(plates_++); }

    std::string Xml(const Search& s, bool oversize) {
        std::string user, password, connection, change;
        std::string tipo = "T";
        switch (s.kind) {
            case Kind::Direct: break;
            case Kind::VpnOk: user = "vpnuser", password = "vpnpw", connection = "vpn.host"; break;
            case Kind::VpnRefused: user = "badvpn", password = "x", connection = "vpn.host"; break;
            case Kind::VpnPasswordChange:
                user = "chg", password = "old", connection = "vpn.host", tipo = "P";
                change = "<CambioPasswordVpn><nuovaPasswordVpn>NEWPW" + s.plate + "</nuovaPasswordVpn><confermaPasswordVpn>NEWPW" +
                         s.plate + "</confermaPasswordVpn></CambioPasswordVpn>";
                break;
            case Kind::RegistryPasswordChange:
                tipo = "P";
                change = "<CambioPassword><nuovaPassword>NEWPW" + s.plate + "</nuovaPassword><confermaPassword>NEWPW" +
                         s.plate + "</confermaPassword></CambioPassword>";
                break;
        }
        std::string xml = "<Ricerca><DataRichiesta>" + RequestDate() + "</DataRichiesta><Credenziali><Utente>" +
                          std::string(s.kind == Kind::RegistryPasswordChange ? "pwuser" : "demo") +
                          "</Utente><PasswordUtente>demo</PasswordUtente>";
        if (!user.empty())
            xml += "<UtenteCisco>" + user + "</UtenteCisco><PasswordCisco>" + password +
                   "</PasswordCisco><NomeConnessione>" + connection + "</NomeConnessione>";
        xml += "<UrlWebService>http://127.0.0.1:" + std::to_string(gw_.RegistryPort()) +
               "/</UrlWebService></Credenziali>" + change + "<TipoRicerca tipo=\"" + tipo + "\"/><Targa tipo=\"A\" numero=\"" +
               s.plate + "\"" + NotTestPlate() + "/>";
        // Flags in any letter case and with blanks, dates in the forms their
        // readers take and in some they do not.
        static const char* const kFlags[] = {"TRUE", "true", "True", " TRUE", "TRUE ", "false", "", "S"};
        static const char* const kDates[] = {"01/02/1970", "1970-02-01", "02/13/1970", "1/2/1970", "01-02-1970",
                                             "+1/02/1970", " 01/02/1970", "01/12/26", "31/02/1970", "oggi", ""};
        if (random_() % 2 == 0) xml += std::string("<Pdf>") + kFlags[random_() % std::size(kFlags)] + "</Pdf>";
        if (random_() % 2 == 0)
            xml += std::string("<AnteprimaPatente>") + kFlags[random_() % std::size(kFlags)] + "</AnteprimaPatente>";
        if (random_() % 2 == 0)
            xml += std::string("<DataRiferimento>") + kDates[random_() % std::size(kDates)] + "</DataRiferimento>";
        // Long values: the longest infraction name, a long key, a long surname in
        // characters of several bytes; now and then one past its limit.
        if (random_() % 3 == 0)
            xml += std::string("<TipoInfrazioneEstero>") + kInfraction + "</TipoInfrazioneEstero><GoogleTranslateApiKey>" +
                   std::string(oversize ? 1001 : 300 + random_() % 700, 'K') + "</GoogleTranslateApiKey>";
        if (random_() % 4 == 0) {
            std::string surname;
            for (unsigned i = 0; i < 100 + random_() % 400; ++i) surname += "&#x1D11E;";
            static const char* const kBirth[] = {"1970-02-01", "01/02/1970", "02/13/1970", "1970x02y01", "1/2/1970", ""};
            xml += "<AnagraficaFisica Cognome=\"" + surname + "\" DataNascita=\"" + kBirth[random_() % std::size(kBirth)] +
                   "\"/>";
        }
        return xml + "</Ricerca>";
    }

    // Today in one of the forms the queue's age reader takes, blanks included.
    std::string RequestDate() {
        const std::chrono::year_month_day t{Today()};
        const unsigned d = static_cast<unsigned>(t.day()), m = static_cast<unsigned>(t.month());
        const int y = static_cast<int>(t.year());
        char text[64];
        switch (random_() % 4) {
            case 0: std::snprintf(text, sizeof text, "%02u/%02u/%04d", d, m, y); break;
            case 1: std::snprintf(text, sizeof text, "%u/%u/%04d", d, m, y); break;
            case 2: std::snprintf(text, sizeof text, "%02u/%02u/%02d", d, m, y % 100); break;
            default: std::snprintf(text, sizeof text, " %02u/%02u/%04d ", d, m, y); break;
        }
        return text;
    }

    // The test-plate flag in forms that do not make one: the search stays a car search.
    std::string NotTestPlate() {
        static const char* const kForms[] = {"true", "True", " TRUE", "TRUE ", "false", ""};
        const unsigned pick = random_() % (2 * std::size(kForms));
        return pick < std::size(kForms) ? std::string(" isTargaProva=\"") + kForms[pick] + "\"" : std::string();
    }

    void Send() {
        const int count = 1 + random_() % 3;
        const bool oversize = random_() % 15 == 0;
        std::vector<Search> searches;
        std::string fast, slow;
        for (int i = 0; i < count; ++i) {
            Search s;
            s.plate = NewPlate();
            const unsigned k = random_() % 10;
            // Few searches bring the VPN up: a refused login is met only while it is down.
            s.kind = k < 4 ? Kind::Direct
                     : k < 5 ? Kind::VpnOk
                     : k < 8 ? Kind::VpnRefused
                     : k < 9 ? Kind::VpnPasswordChange
                             : Kind::RegistryPasswordChange;
            s.fast = random_() % 3 != 0;
            // Only the last search of an oversize request carries the value past its limit.
            (s.fast ? fast : slow) += Xml(s, oversize && i == count - 1);
            searches.push_back(s);
        }
        const auto reply = gw_.Call(0, "<Ricerche><Fast>" + fast + "</Fast><Slow>" + slow + "</Slow></Ricerche>");
        ASSERT_TRUE(reply) << "SEND without reply";
        // Oversize only when the value was really written (one chance in three).
        if (reply->status == 1) {
            EXPECT_NE(reply->text.find("Richiesta non memorizzata: valore troppo lungo in GoogleTranslateApiKey"),
                      std::string::npos)
                << reply->text;
            EXPECT_TRUE(oversize) << reply->text;
            return;
        }
        ASSERT_EQ(reply->status, 2) << reply->text;
        ASSERT_FALSE(reply->text.empty());
        for (Search& s : searches) {
            s.id = reply->text;
            // A refused login withdraws the user's pending searches.
            s.mayBeWithdrawn = s.kind == Kind::VpnRefused;
            byPlate_[s.plate] = searches_.size();
            searches_.push_back(s);
        }
        ids_.push_back(reply->text);
    }

    // A random identifier that still has searches not collected.
    std::optional<std::string> OpenId() {
        std::vector<std::string> open;
        for (const Search& s : searches_)
            if (!s.collected && !s.gone) open.push_back(s.id);
        if (open.empty()) return std::nullopt;
        return open[random_() % open.size()];
    }

    // Checks a GET reply against the model; its status (0 when none came).
    int Collect(const std::string& id) {
        const auto reply = gw_.Call(2, id);
        if (!reply) {
            ADD_FAILURE() << "GET without reply";
            failed_ = true;
            return 0;
        }
        if (reply->status == 3) return 3;
        if (reply->status == 1) {
            for (Search& s : searches_) {
                if (s.id != id || s.collected) continue;
                if (!s.mayBeWithdrawn) {
                    ADD_FAILURE() << "lost: search " << s.plate << " of " << id;
                    failed_ = true;
                }
                s.gone = true;
            }
            return 1;
        }
        EXPECT_EQ(reply->status, 2);
        EXPECT_FALSE(std::regex_search(reply->text, std::regex("<(nuova|conferma)Password(Vpn)?>[^<]")))
            << "a new password came back: " << reply->text;
        std::smatch m;
        if (!std::regex_search(reply->text, m, std::regex("numero=\"([^\"]*)\""))) {
            ADD_FAILURE() << "no plate in " << reply->text;
            failed_ = true;
            return 0;
        }
        const auto found = byPlate_.find(m[1].str());
        if (found == byPlate_.end()) {
            ADD_FAILURE() << "a search never sent: " << reply->text;
            failed_ = true;
            return 0;
        }
        Search& s = searches_[found->second];
        EXPECT_EQ(s.id, id) << "another request's search";
        EXPECT_NE(reply->text.find("id=\"" + id + "\""), std::string::npos) << reply->text;
        if (s.collected) {
            ADD_FAILURE() << "collected twice: " << s.plate;
            failed_ = true;
        }
        if (s.gone) {
            ADD_FAILURE() << "withdrawn, then back (after a restart?): " << s.plate;
            failed_ = true;
        }
        s.collected = true;
        const std::string esito = EsitoOf(reply->text);
        switch (s.kind) {
            case Kind::Direct:
            case Kind::VpnOk: EXPECT_EQ(esito.substr(0, 2), "1|") << s.plate << ": " << esito; break;
            case Kind::VpnRefused:
                // Refused, unless the VPN was already up for another user.
                EXPECT_TRUE(esito.substr(0, 2) == "1|" || esito.find("7 - Autenthication Failed") != std::string::npos)
                    << s.plate << ": " << esito;
                break;
            default: break;  // a password change may end either way
        }
        if (::testing::Test::HasFailure()) failed_ = true;
        return 2;
    }

    // Collects every finished result of a request, until it has none ready.
    void Get() {
        const auto id = OpenId();
        if (id)
            while (Collect(*id) == 2 && !failed_) {
            }
    }

    void Delete() {
        const auto id = OpenId();
        if (!id) return;
        const auto reply = gw_.Call(3, "x:" + *id);
        ASSERT_TRUE(reply && reply->status == 2);
        // At most one pending search per list goes, and which one depends on
        // what the worker took meanwhile: each may be missing, one per list at most.
        for (Search& s : searches_)
            if (s.id == *id && !s.collected) s.mayBeWithdrawn = true;
        ++deletes_[*id];
    }

    void Restart(bool kill) {
        // The rows of every GET answered so far are deleted before a SEND is
        // answered (both hold the worker's lock): a crash cannot fall between
        // a GET's reply and its delete, the one place where it repeats a result.
        ASSERT_TRUE(gw_.Call(0, "<Ricerche/>"));
        // What a request answers "not present" to now is gone for good.
        std::set<std::string> asked;
        for (const Search& s : searches_) {
            if (s.collected || s.gone || !asked.insert(s.id).second) continue;
            const auto reply = gw_.Call(1, s.id);
            ASSERT_TRUE(reply) << "CHECK without reply";
            if (reply->status == 1) Collect(s.id);  // marks its searches gone (or lost)
        }
        if (kill) {
            gw_.Gateway().Kill();
        } else {
            gw_.Gateway().Signal(SIGTERM);
            ASSERT_TRUE(gw_.Gateway().Wait(20s)) << "no clean stop";
            gw_.Gateway().Stop();
        }
        ASSERT_TRUE(gw_.StartGateway()) << gw_.GatewayOutput();
        // Whatever was acknowledged and not collected is still known after the
        // restart, and a request that was gone whole stays gone.
        std::map<std::string, std::pair<bool, bool>> requests;  // id -> (some open and kept, some gone)
        for (const Search& s : searches_) {
            auto& [kept, gone] = requests[s.id];
            if (!s.collected && !s.gone && !s.mayBeWithdrawn) kept = true;
            if (s.gone) gone = true;
        }
        for (const auto& [id, flags] : requests) {
            const auto [kept, gone] = flags;
            if (!kept && !gone) continue;
            bool open = false;
            for (const Search& s : searches_)
                if (s.id == id && !s.collected && !s.gone) open = true;
            const auto reply = gw_.Call(1, id);
            ASSERT_TRUE(reply) << "CHECK without reply";
            if (kept && reply->status == 1) {
                ADD_FAILURE() << "lost at the " << (kill ? "kill" : "stop") << ": a search of " << id;
                failed_ = true;
            }
            if (gone && !open && reply->status != 1) {
                ADD_FAILURE() << "withdrawn, back after the " << (kill ? "kill" : "stop") << ": " << id;
                failed_ = true;
            }
        }
    }

    // Everything still open completes and is collected.
    void Drain() {
        const auto until = std::chrono::steady_clock::now() + 60s;
        for (const std::string& id : ids_) {
            while (std::chrono::steady_clock::now() < until && !failed_) {
                bool open = false;
                for (const Search& s : searches_)
                    if (s.id == id && !s.collected && !s.gone) open = true;
                if (!open) break;
                const int status = Collect(id);
                if (status == 1 || status == 0) break;
                std::this_thread::sleep_for(20ms);
            }
        }
        // Nothing collected or withdrawn comes back: each request now answers "not present".
        for (const std::string& id : std::set<std::string>(ids_.begin(), ids_.end())) {
            if (failed_) break;
            const auto reply = gw_.Call(1, id);
            ASSERT_TRUE(reply);
            if (reply->status == 1) continue;
            bool open = false;
            for (const Search& s : searches_)
                if (s.id == id && !s.collected && !s.gone) open = true;
            if (!open) {
                ADD_FAILURE() << "a request collected or withdrawn whole answers " << int(reply->status) << ": " << id;
                Collect(id);  // names the search that came back
                failed_ = true;
            }
        }
        std::map<std::pair<std::string, bool>, int> withdrawnByDelete;
        for (const Search& s : searches_) {
            if (s.collected) continue;
            if (!s.mayBeWithdrawn) {
                ADD_FAILURE() << "never collected: " << s.plate << " of " << s.id;
                continue;
            }
            if (s.kind != Kind::VpnRefused) ++withdrawnByDelete[{s.id, s.fast}];
        }
        // Each DELETE withdraws at most one search of each list.
        for (const auto& [key, n] : withdrawnByDelete)
            EXPECT_LE(n, deletes_[key.first]) << "more searches gone than DELETEs of " << key.first;
    }

    uint32_t seed_;
    int steps_;
    std::mt19937 random_;
    GatewayInstallation gw_;
    std::vector<Search> searches_;
    std::map<std::string, std::size_t> byPlate_;
    std::vector<std::string> ids_;
    std::map<std::string, int> deletes_;
    int plates_ = 0;
    int stepsRun_ = 0;
    bool failed_ = false;
};

int Steps() {
    const char* text = std::getenv("MODEL_STEPS");
    return text && *text ? std::stoi(text) : 30;
}

TEST(DurabilityModel, EveryAcknowledgedSearchIsCollectedOnceWithdrawnOrStillThere) {
    const auto [first, last] = SeedRange("MODEL_SEEDS", 1, 6);
    int sequences = 0, steps = 0;
    for (uint32_t seed = first; seed <= last; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: MODEL_SEEDS=" + std::to_string(seed) +
                     " MODEL_STEPS=" + std::to_string(Steps()) + ")");
        Model model(seed, Steps());
        model.Run();
        ++sequences;
        steps += model.StepsRun();
        if (::testing::Test::HasFailure()) {
            std::printf("durability model: seed %u failed (replay with MODEL_SEEDS=%u MODEL_STEPS=%d)\n", seed, seed,
                        Steps());
            break;
        }
    }
    std::printf("durability model: %d sequences, %d steps\n", sequences, steps);
}

}  // namespace
}  // namespace corvano::test
