// A bridge without some exports: each missing export gives its operation's
// fallback, and the exports that are there still work.
#include <gtest/gtest.h>

#include "tests/vpn/vpn_test_fixture.h"

namespace corvano::test {
namespace {

using MissingExportsTest = VpnBindingTest;

TEST_F(MissingExportsTest, BridgeWithoutConnectWithTestHttpsStatusAndDisconnects) {
    InstallBridge(kVpnBridgeFile49, VPN_PARTIAL_BRIDGE_A_PATH);
    ASSERT_TRUE(load_vpnCiscoCorvano()) << VpnBridgeLoadError();

    // Missing in this bridge.
    EXPECT_EQ(ConnectVpnCiscoWithTestHttps("", "u", "p", "", 3, 0, 1), 0);
    EXPECT_EQ(GetStatoVpn(), 7);
    DisconnectVpnCisco();
    DisconnectVpnCisco2("change password");
    SetNewCiscoPassword("nuova");
    EXPECT_TRUE(IsVpnCiscoLoaded()) << "a missing export does not unload anything";

    // Present: connect answers 1; isChangedPwd fills all 64 bytes without a
    // terminating zero, which must not be read past; getLastErrorCisco gives NULL.
    EXPECT_TRUE(ConnectVpnCisco("", "u", "p", 1, 0, 1));
    std::string out = "stale";
    EXPECT_EQ(IsChangedPwd(out), 1);
    EXPECT_EQ(out, std::string(64, 'Z'));
    EXPECT_FALSE(GetLastErrorCisco().has_value());
}

TEST_F(MissingExportsTest, BridgeWithoutConnectChangedPwdAndLastError) {
    InstallBridge(kVpnBridgeFile49, VPN_PARTIAL_BRIDGE_B_PATH);
    ASSERT_TRUE(load_vpnCiscoCorvano()) << VpnBridgeLoadError();

    // Missing in this bridge.
    EXPECT_FALSE(ConnectVpnCisco("", "u", "p", 1, 0, 1));
    std::string out = "untouched";
    EXPECT_EQ(IsChangedPwd(out), 0);
    EXPECT_EQ(out, "untouched") << "out is emptied only when the export is there";
    EXPECT_FALSE(GetLastErrorCisco().has_value());

    // Present.
    EXPECT_EQ(ConnectVpnCiscoWithTestHttps("", "u", "p", "", 3, 0, 1), 0x101);
    EXPECT_EQ(GetStatoVpn(), 4);
    DisconnectVpnCisco();
    DisconnectVpnCisco2("change password");
    SetNewCiscoPassword("nuova");
    EXPECT_TRUE(IsVpnCiscoLoaded());
}

}  // namespace
}  // namespace corvano::test
