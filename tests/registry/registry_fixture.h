#pragma once
// A gateway installation in a temporary folder talking to an in-process
// registry-sim on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gateway/registry/vrex_ws_request.h"
#include "registry_sim.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {

inline constexpr const char* kUser = "mario.rossi";
inline constexpr const char* kPassword = "pa&ss<1>";

std::filesystem::path RegistryFixtures();
std::filesystem::path SimResponses();
sim::FaultRule Rule(const std::string& text);

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts (or restarts) the simulator with these options over the defaults.
    void StartSim(sim::RegistrySimOptions options);
    sim::RegistrySimOptions SimOptions() const;
    std::string Base() const;  // "http://127.0.0.1:PORT/Info-ws-sh/services/"
    std::unique_ptr<TVrexWsRequest> MakeRequest(bool log = false) const;
    void WriteRegistryIni(const std::string& content) const;

    TempDir dir_;
    std::unique_ptr<sim::RegistrySim> sim_;
};

}  // namespace corvano::test
