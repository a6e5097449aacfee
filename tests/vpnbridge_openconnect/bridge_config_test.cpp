// The bridge's configuration file: defaults, profiles, and what it rejects.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tools/vpnbridge-openconnect/bridge_config.h"

namespace corvano::ocbridge {
namespace {

// The text packs in what the parser must cope with: a comment line, a blank line, blanks around a
// value and inside the prefix, a key with an empty value, and a profile header with extra blanks
// around its name, which is still read as "altro".
const char* kConfig =
    "# defaults\n"
    "servercert = pin-sha256:AAA\n"
    "connect_timeout = 12\n"
    "command_prefix =  sudo   -n \n"
    "https_test_url = https://intranet.example/\n"
    "\n"
    "[profile ufficio]\n"
    "host = vpn.example.com:8443\n"
    "authgroup = Dipendenti\n"
    "script =\n"
    "[profile  altro ]\n"
    "host = https://other.example/\n"
    "servercert = pin-sha256:BBB\n";

TEST(BridgeConfigTest, ProfileOverridesDefaultsAndOtherNamesAreHosts) {
    const BridgeConfig config = BridgeConfig::Parse(kConfig, "test");

    const ConnectionPlan office = config.PlanFor("ufficio");
    EXPECT_EQ(office.server, "vpn.example.com:8443");
    EXPECT_EQ(office.authGroup, "Dipendenti");
    EXPECT_EQ(office.serverCert, "pin-sha256:AAA");
    EXPECT_EQ(office.connectTimeoutSeconds, 12);
    // command_prefix is split on runs of blanks, so "  sudo   -n " gives exactly two words and no
    // empty ones.
    EXPECT_EQ(office.commandPrefix, (std::vector<std::string>{"sudo", "-n"}));
    EXPECT_EQ(office.script, "") << "an empty script key means no script";
    EXPECT_EQ(office.httpsTestUrl, "https://intranet.example/");

    const ConnectionPlan other = config.PlanFor("altro");
    EXPECT_EQ(other.server, "https://other.example/");
    EXPECT_EQ(other.serverCert, "pin-sha256:BBB");
    EXPECT_EQ(other.authGroup, "");
    EXPECT_EQ(other.script, kDefaultScript);

    // A name that is no profile is taken as the host itself and still gets the defaults'
    // servercert.
    const ConnectionPlan byHost = config.PlanFor("vpn2.example.org");
    EXPECT_EQ(byHost.server, "vpn2.example.org");
    EXPECT_EQ(byHost.serverCert, "pin-sha256:AAA");

    // An empty name means the defaults' host; kConfig sets no host outside its profiles, so
    // PlanFor throws. The next line shows an empty name working once a default host exists.
    EXPECT_THROW(config.PlanFor(""), std::runtime_error) << "no default host";
    EXPECT_EQ(BridgeConfig::Parse("host = vpn.example.com\n", "test").PlanFor("").server, "vpn.example.com");
}

TEST(BridgeConfigTest, RejectsWhatItCannotRead) {
    struct Case {
        const char* text;
        const char* messagePart;
    };
    const Case cases[] = {
        {"hots = vpn.example.com\n", "line 1: unknown key \"hots\""},
        {"host vpn.example.com\n", "expected key = value"},
        {"# fine\n[ufficio]\n", "line 2: a section must read [profile NAME]"},
        {"[profile ]\n", "[profile NAME]"},
        {"connect_timeout = 0\n", "connect_timeout must be"},
        {"https_test_timeout = 10s\n", "https_test_timeout must be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // PlanFor is called too, so a case passes whether Parse or the plan rejects the text;
            // only text accepted by both reaches ADD_FAILURE.
            BridgeConfig::Parse(c.text, "bridge.conf").PlanFor("vpn.example.com");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
    }
}

// Load gives no error for a missing file, and a name that is no profile then becomes the server as
// it stands.
TEST(BridgeConfigTest, MissingFileIsAnEmptyConfiguration) {
    const BridgeConfig config = BridgeConfig::Load("/nonexistent/vpnbridge-openconnect.conf");
    EXPECT_EQ(config.PlanFor("vpn.example.com").server, "vpn.example.com");
}

}  // namespace
}  // namespace corvano::ocbridge
