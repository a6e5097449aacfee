// Fault table, registry rows: whatever the registry does, the search ends
// with an error Esito after its attempts, the gateway keeps answering other
// clients meanwhile, and the next search goes through.
#include <thread>

#include "tests/faults/fault_checks.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

enum class Address { Simulator, ClosedPort, Unreachable, Https };

struct RegistryFault {
    const char* name;
    std::vector<std::string> simulator;  // extra registry-sim arguments
    Address address;
};

void PrintTo(const RegistryFault& f, std::ostream* os) { *os << f.name; }

class RegistryFaults : public ::testing::TestWithParam<RegistryFault> {};

TEST_P(RegistryFaults, SearchEndsInErrorAndServiceKeepsServing) {
    const RegistryFault& row = GetParam();
    GatewayInstallation gw;
    // Short transport time-outs and a short wait for an unreachable registry;
    // no CAFile, so the simulator's self-signed certificate is not trusted.
    gw.WriteIni("[VREX]\nTempoControllo=20\nTimeoutConnessione=1\nTimeoutChiamata=1\nAttesaMassimaRegistro=2\n");
    const uint16_t httpsPort = FreeTcpPort();
    std::vector<std::string> args = row.simulator;
    if (row.address == Address::Https) args.insert(args.end(), {"--https-port", std::to_string(httpsPort)});
    gw.StartRegistry(args);
    ASSERT_TRUE(gw.StartGateway({"/t:2"})) << gw.GatewayOutput();

    std::string url;
    switch (row.address) {
        case Address::Simulator: url = "http://127.0.0.1:" + std::to_string(gw.RegistryPort()) + "/"; break;
        case Address::ClosedPort: url = "http://127.0.0.1:" + std::to_string(FreeTcpPort()) + "/"; break;
        case Address::Unreachable: url = "http://192.0.2.1:8080/"; break;  // TEST-NET-1: nobody answers
        case Address::Https: url = "https://127.0.0.1:" + std::to_string(httpsPort) + "/"; break;
    }
    const auto sent = gw.Call(0, PlateSearchTo(gw, "BAD1", url));
    ASSERT_TRUE(sent && sent->status == 2 && !sent->text.empty());

    // While the faulty search runs its attempts, other clients are served.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(ServesTest(gw)) << row.name;
        std::this_thread::sleep_for(100ms);
    }
    const std::string esito = CollectOnce(gw, sent->text);
    EXPECT_EQ(esito.substr(0, 2), "2|") << esito;
    EXPECT_NE(esito.find("CDATA"), std::string::npos) << esito;
    ExpectHealthySearch(gw, "OK1");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegistryFaults,
    ::testing::Values(RegistryFault{"Down", {}, Address::Unreachable},
                      RegistryFault{"Refusing", {}, Address::ClosedPort},
                      RegistryFault{"SlowPastTheTimeOut", {"--fault", "plate=BAD1 delay 2500"}, Address::Simulator},
                      RegistryFault{"Http500", {"--fault", "plate=BAD1 http500"}, Address::Simulator},
                      RegistryFault{"SoapFault", {"--fault", "plate=BAD1 fault"}, Address::Simulator},
                      RegistryFault{"MalformedXml", {"--fault", "plate=BAD1 malformed"}, Address::Simulator},
                      RegistryFault{"CutOffResponse", {"--fault", "plate=BAD1 reset"}, Address::Simulator},
                      RegistryFault{"TlsWithWrongCertificate", {}, Address::Https}),
    [](const ::testing::TestParamInfo<RegistryFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvano::test
