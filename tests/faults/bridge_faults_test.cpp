// Fault table, VPN bridge rows: the bridge library missing, one without the
// bridge's exports, and a connect that hangs well past the VPN wait. The
// worker is stuck or fails; the front end keeps serving other clients.
#include <dlfcn.h>

#include <math.h>
#include <thread>

#include "tests/faults/fault_checks.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

enum class Bridge { Missing, MissingExports, ConnectHangs };

struct BridgeFault {
    const char* name;
    Bridge bridge;
};

void PrintTo(const BridgeFault& f, std::ostream* os) { *os << f.name; }

// A real shared library that exports nothing of the bridge.
fs::path SomeOtherLibrary() {
    Dl_info info{};
    double (*fn)(double) = &::cos;
    if (::dladdr(reinterpret_cast<void*>(fn), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

class BridgeFaults : public ::testing::TestWithParam<BridgeFault> {};

TEST_P(BridgeFaults, VpnSearchEndsAndOthersAreServedMeanwhile) {
    const BridgeFault& row = GetParam();
    GatewayInstallation gw;
    const fs::path bridge = gw.Dir() / "vpnCiscoCorvano_4_9.dll";
    switch (row.bridge) {
        case Bridge::Missing: fs::remove(bridge); break;
        case Bridge::MissingExports: {
            const fs::path other = SomeOtherLibrary();
            ASSERT_FALSE(other.empty());
            fs::copy_file(other, bridge, fs::copy_options::overwrite_existing);
            break;
        }
        case Bridge::ConnectHangs: gw.SimConfig("accept=vpnuser:vpnpw\nconnect_delay_ms=4000\n"); break;
    }
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway({"/t:1"})) << gw.GatewayOutput();

    const std::string vpnSearch = gw.SendPlate("VPN1", true);
    ASSERT_FALSE(vpnSearch.empty());
    // Meanwhile (the hanging connect takes 4 s) other clients send, check and test.
    std::vector<std::string> others;
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_TRUE(ServesTest(gw)) << row.name;
        std::string id;
        EXPECT_TRUE(AcknowledgesSend(gw, "OTHER" + std::to_string(others.size()), id)) << row.name;
        if (!id.empty()) others.push_back(id);
        const auto start = std::chrono::steady_clock::now();
        const auto check = gw.Call(1, vpnSearch, kServingLimit);
        EXPECT_TRUE(check && std::chrono::steady_clock::now() - start <= kServingLimit) << "CHECK not served";
        std::this_thread::sleep_for(200ms);
    }
    const std::string esito = CollectOnce(gw, vpnSearch);
    if (row.bridge == Bridge::ConnectHangs)
        EXPECT_EQ(esito.substr(0, 2), "1|") << esito;  // the connect did succeed in the end
    else
        EXPECT_EQ(esito.substr(0, 2), "2|") << esito;
    for (const std::string& id : others) EXPECT_EQ(CollectOnce(gw, id).substr(0, 2), "1|");
}

INSTANTIATE_TEST_SUITE_P(Table, BridgeFaults,
                         ::testing::Values(BridgeFault{"Missing", Bridge::Missing},
                                           BridgeFault{"MissingExports", Bridge::MissingExports},
                                           BridgeFault{"ConnectHangsPastItsWait", Bridge::ConnectHangs}),
                         [](const ::testing::TestParamInfo<BridgeFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvano::test
