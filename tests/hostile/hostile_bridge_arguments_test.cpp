// A client's connection name on its way to openconnect, through the real
// gateway and the openconnect bridge (with a stand-in for openconnect that
// records its command line): a name that begins with '-' never becomes an
// option; an ordinary name is the server, after "--".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/faults/fault_checks.h"

namespace corvano::test::hostile_bridge {
namespace {

using namespace std::chrono_literals;

TEST(HostileBridgeArguments, AConnectionNameNeverBecomesAnOptionOfOpenconnect) {
    GatewayInstallation gw;
    namespace fs = std::filesystem;
    fs::copy_file(VPNBRIDGE_OPENCONNECT_PATH, gw.Dir() / "vpnCiscoCorvano_4_9.dll", fs::copy_options::overwrite_existing);
    const fs::path args = gw.Dir() / "args.txt", fake = gw.Dir() / "fake-openconnect";
    WriteFile(fake, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + args.string() + "'\nexit 1\n");
    fs::permissions(fake, fs::perms::owner_all);
    WriteFile(gw.Dir() / "vpnbridge-openconnect.conf", "openconnect = " + fake.string() + "\nconnect_timeout = 5\n");
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();

    const auto searchThrough = [&](const std::string& connectionName) {
        std::string ricerca = gw.PlateSearch("BRIDGE1", true);
        const std::string from = "<NomeConnessione>vpn.host</NomeConnessione>";
        ricerca.replace(ricerca.find(from), from.size(), "<NomeConnessione>" + connectionName + "</NomeConnessione>");
        const auto reply = gw.Call(0, InFast(ricerca));
        EXPECT_TRUE(reply && reply->status == 2);
        return reply ? CollectOnce(gw, reply->text) : std::string();
    };
    const fs::path pwned = gw.Dir() / "pwned";
    const std::string refused = searchThrough("--script=touch " + pwned.string());
    EXPECT_EQ(refused.substr(0, 2), "2|") << refused;
    EXPECT_NE(refused.find("[CDATA[2 - "), std::string::npos) << refused;
    EXPECT_FALSE(fs::exists(args)) << "openconnect ran: " << ReadFile(args);
    EXPECT_FALSE(fs::exists(pwned));

    const std::string ordinary = searchThrough("vpn.example.test");
    EXPECT_EQ(ordinary.substr(0, 2), "2|") << "the stand-in refuses every login";
    const std::string given = fs::exists(args) ? ReadFile(args) : std::string();
    EXPECT_NE(given.find("\n--\nvpn.example.test\n"), std::string::npos) << given;
}

}  // namespace
}  // namespace corvano::test::hostile_bridge
