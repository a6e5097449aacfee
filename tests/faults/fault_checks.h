#pragma once
// What every row of the fault table checks, on a gateway of a
// GatewayInstallation: it keeps answering TEST from another client within a
// second, and every acknowledged search ends and is collected exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/gateway/gateway_installation.h"
#include "tests/support/esito_of.h"

namespace corvano::test {

inline constexpr std::chrono::milliseconds kServingLimit{1000};

// A TEST on a fresh connection, answered within a second.
::testing::AssertionResult ServesTest(GatewayInstallation& gw);
// The same for a SEND of a search without VPN; `id` gets its identifier.
::testing::AssertionResult AcknowledgesSend(GatewayInstallation& gw, const std::string& plate, std::string& id);
// A SEND of a search without VPN that the store cannot keep: answered
// within a second with status 1 and the reason ("Richiesta non memorizzata:
// errore del database: ..."), and nothing queued.
::testing::AssertionResult RefusesSendItCannotStore(GatewayInstallation& gw, const std::string& plate);
// Waits until `id` is finished, collects it, and checks that a second GET
// finds nothing. The Esito as "stato|text" ("" on failure, with a test failure).
std::string CollectOnce(GatewayInstallation& gw, const std::string& id,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));
// A search without VPN to the simulated registry: acknowledged, finished with
// a registry answer, collected once.
void ExpectHealthySearch(GatewayInstallation& gw, const std::string& plate);

// A Ricerche document with one Fast plate search sent to `url` instead of the simulator.
std::string PlateSearchTo(const GatewayInstallation& gw, const std::string& plate, const std::string& url,
                          bool vpn = false);
std::string InFast(const std::string& ricerca);

}  // namespace corvano::test
