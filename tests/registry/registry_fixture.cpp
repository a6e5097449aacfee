/*
 * Gives each registry test a gateway installation of its own in a temporary folder, talking to an
 * in-process simulator on loopback. SetUp clears proxy variables, points the executable directory
 * at the folder and starts the simulator with a single account. TearDown stops the simulator,
 * closes the daily log and resets the directory. MakeRequest aims request objects at the
 * simulator's base address, and WriteRegistryIni writes the settings file in that same folder.
 */
#include "tests/registry/registry_fixture.h"

#include <cstdlib>

#include "common/daily_log.h"
#include "platform/executable_dir.h"

namespace corvano::test {

std::filesystem::path RegistryFixtures() { return REGISTRY_FIXTURES; }
std::filesystem::path SimResponses() { return RegistryFixtures() / "responses"; }

sim::FaultRule Rule(const std::string& text) { return *sim::ParseFaultRule(text); }

void RegistryTest::SetUp() {
    // The machine's own proxy settings must not reach the loopback simulator.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                             "no_proxy", "NO_PROXY"})
        unsetenv(name);
    // This must come before any request, so that the gateway's ini, dump files and log all live in
    // dir_.
    OverrideExecutableDir(dir_.path());
    StartSim(SimOptions());
}

void RegistryTest::TearDown() {
    if (sim_) sim_->Stop();
    CloseDailyLog(true);
    OverrideExecutableDir({});
}

sim::RegistrySimOptions RegistryTest::SimOptions() const {
    sim::RegistrySimOptions options;
    options.responsesDir = SimResponses();
    options.accounts[kUser] = kPassword;
    return options;
}

void RegistryTest::StartSim(sim::RegistrySimOptions options) {
    if (sim_) sim_->Stop();
    // The old simulator is stopped and destroyed before the new one is built.
    sim_.reset();
    sim_ = std::make_unique<sim::RegistrySim>(std::move(options));
    sim_->Start();
}

std::string RegistryTest::Base() const {
    // The address ends with a slash because service names are appended to it directly.
    return "http://127.0.0.1:" + std::to_string(sim_->HttpPort()) + "/Info-ws-sh/services/";
}

std::unique_ptr<TVrexWsRequest> RegistryTest::MakeRequest(bool log) const {
    auto richiesta = std::make_unique<TVrexWsRequest>(log);
    richiesta->Utente = kUser;
    richiesta->PasswordUtente = kPassword;
    richiesta->UrlWebService = Base();
    richiesta->UrlWebServiceCambioPassword = Base();
    return richiesta;
}

void RegistryTest::WriteRegistryIni(const std::string& content) const {
    WriteFile(dir_.path() / "VrexWsService.ini", content);
}

}  // namespace corvano::test
