// Which bridge file load_vpnCiscoCorvano loads, and from where.
#include <gtest/gtest.h>

#include <optional>

#include "tests/vpn/vpn_test_fixture.h"

namespace corvano::test {
namespace {

using VariantChoiceTest = VpnBindingTest;

TEST_F(VariantChoiceTest, LoadsTheVariantOfTheInstalledAnyConnect) {
    struct Case {
        const char* what;
        bool anyConnect;                     // AnyConnect's library present
        std::optional<std::string> version;  // its version file's line
        const char* expected;
    };
    const Case cases[] = {
        {"4.10", true, "4.10.05095", kVpnBridgeFile410},
        {"4.9", true, "4.9.06037", kVpnBridgeFile49},
        {"4.3", true, "4.3.05017", kVpnBridgeFile43},
        {"4.8", true, "4.8", kVpnBridgeFile49},
        {"no AnyConnect", false, std::nullopt, kVpnBridgeFile49},
        {"no version information", true, std::nullopt, kVpnBridgeFile49},
        {"unreadable version", true, "quattro", kVpnBridgeFile49},
    };
    InstallAllVariants();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearTrace();
        std::filesystem::remove(AnyConnectLib());
        if (c.anyConnect) PlaceAnyConnect(c.version);

        ASSERT_TRUE(load_vpnCiscoCorvano());
        EXPECT_TRUE(IsVpnCiscoLoaded());
        EXPECT_EQ(LoadedVpnBridgeFile(), (ExeDir() / c.expected).string());
        GetStatoVpn();
        unload_vpnCiscoCorvano();
        EXPECT_FALSE(IsVpnCiscoLoaded());
        EXPECT_EQ(LoadedVpnBridgeFile(), "");

        // The library itself says which file it is, and that it was freed.
        const std::vector<std::vector<std::string>> expected = {
            {c.expected, "load"}, {c.expected, "GetStatoVpn", "result=5"}, {c.expected, "unload"}};
        EXPECT_EQ(Trace(), expected);
    }
}

TEST_F(VariantChoiceTest, ChoosesAgainAtEveryLoadButNotWhileLoaded) {
    InstallAllVariants();
    PlaceAnyConnect("4.10.5095");
    ASSERT_TRUE(load_vpnCiscoCorvano());
    EXPECT_EQ(LoadedVpnBridgeFile(), (ExeDir() / kVpnBridgeFile410).string());

    // AnyConnect upgraded under a loaded bridge: nothing changes until unloaded.
    PlaceAnyConnect("4.3.5017");
    EXPECT_TRUE(load_vpnCiscoCorvano());
    EXPECT_EQ(LoadedVpnBridgeFile(), (ExeDir() / kVpnBridgeFile410).string());

    unload_vpnCiscoCorvano();
    ASSERT_TRUE(load_vpnCiscoCorvano());
    EXPECT_EQ(LoadedVpnBridgeFile(), (ExeDir() / kVpnBridgeFile43).string());

    const std::vector<std::vector<std::string>> expected = {
        {kVpnBridgeFile410, "load"}, {kVpnBridgeFile410, "unload"}, {kVpnBridgeFile43, "load"}};
    EXPECT_EQ(Trace(), expected);
}

TEST_F(VariantChoiceTest, FailsWhenTheChosenVariantIsMissing) {
    // AnyConnect 4.10 with only the default variant installed: the 4.9 bridge
    // is not a stand-in for the 4.10 one.
    InstallBridge(kVpnBridgeFile49);
    PlaceAnyConnect("4.10.5095");
    EXPECT_FALSE(load_vpnCiscoCorvano());
    EXPECT_FALSE(IsVpnCiscoLoaded());
    EXPECT_NE(VpnBridgeLoadError().find(kVpnBridgeFile410), std::string::npos)
        << VpnBridgeLoadError();
    EXPECT_EQ(GetStatoVpn(), 7);

    // Once the file is there the next load succeeds and the error is gone.
    InstallBridge(kVpnBridgeFile410);
    EXPECT_TRUE(load_vpnCiscoCorvano());
    EXPECT_EQ(VpnBridgeLoadError(), "");
}

TEST_F(VariantChoiceTest, FailsWhenNoBridgeIsAnywhere) {
    EXPECT_FALSE(load_vpnCiscoCorvano());
    EXPECT_FALSE(IsVpnCiscoLoaded());
    EXPECT_NE(VpnBridgeLoadError(), "");
}

TEST_F(VariantChoiceTest, AFileThatIsNotALibraryIsNotLoaded) {
    test::WriteFile(ExeDir() / kVpnBridgeFile49, "MZ this is not a shared object");
    EXPECT_FALSE(load_vpnCiscoCorvano());
    EXPECT_FALSE(IsVpnCiscoLoaded());
    EXPECT_NE(VpnBridgeLoadError(), "");
}

TEST_F(VariantChoiceTest, TheBuildPutsTheSimulatorBesideTheExecutables) {
    // The real executable directory of this test program: the build's bin/.
    OverrideExecutableDir({});
    ASSERT_TRUE(load_vpnCiscoCorvano()) << VpnBridgeLoadError();
    EXPECT_TRUE(std::filesystem::equivalent(LoadedVpnBridgeFile(), VPNBRIDGE_SIM_PATH))
        << LoadedVpnBridgeFile();
    EXPECT_EQ(std::filesystem::path(VPNBRIDGE_SIM_PATH).filename(), kVpnBridgeFile49);
}

}  // namespace
}  // namespace corvano::test
