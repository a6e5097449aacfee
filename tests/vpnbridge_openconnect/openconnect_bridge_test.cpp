// The openconnect bridge through the binding, against a real ocserv in a lab
// of two network namespaces (ocserv_lab.sh). Skipped where the lab cannot be
// made (no root, no ocserv/openconnect, no namespaces).
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/required_tool.h"
#include "tests/vpn/vpn_test_fixture.h"
#include "tests/vpnbridge_openconnect/ocserv_lab.h"

namespace corvano::test {
namespace {

constexpr const char* kGoodPassword = "Giusta-2024";
constexpr const char* kOldPassword = "Vecchia-2024";

// Processes whose parent is this one (openconnect while a session runs,
// including zombies nobody reaped).
std::vector<std::string> ChildProcesses() {
    std::vector<std::string> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return children;
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid())
            children.push_back(line.substr(0, close + 1) + " state " + state);
    }
    ::closedir(proc);
    return children;
}

class OpenconnectBridgeTest : public VpnBindingTest {
protected:
    void SetUp() override {
        std::string whyNot;
        bool machine = false;
        lab_ = OcservLab::Get(whyNot, machine);
        if (lab_ == nullptr && machine) GTEST_SKIP() << whyNot;
        CORVANO_REQUIRE_TOOL(lab_ != nullptr, whyNot);
        VpnBindingTest::SetUp();
        ASSERT_TRUE(lab_->EnterClientNamespace());
        InstallBridge(kVpnBridgeFile49, VPNBRIDGE_OPENCONNECT_PATH);
        WriteConfig("");
        ASSERT_TRUE(load_vpnCiscoCorvano()) << VpnBridgeLoadError();
    }

    void TearDown() override {
        if (lab_ == nullptr) return;
        unload_vpnCiscoCorvano();
        lab_->LeaveClientNamespace();
        VpnBindingTest::TearDown();
        EXPECT_EQ(ChildProcesses(), std::vector<std::string>{}) << "the bridge left processes behind";
    }

    // The configuration beside the bridge: the lab's server as default host
    // and as profile "ufficio", plus `extra` lines for the default section.
    void WriteConfig(const std::string& extra) {
        WriteFile(ExeDir() / "vpnbridge-openconnect.conf",
                  "host = " + std::string(kLabServer) + "\nservercert = " + lab_->Pin() +
                      "\nscript = " TUNNEL_SCRIPT "\nconnect_timeout = 20\nhttps_test_url = " + kLabHttpsUrl +
                      "\nhttps_test_cafile = " + lab_->Certificate().string() + "\n" + extra +
                      "\n[profile ufficio]\nhost = https://" + kLabServer + "/\n");
    }

    int32_t Connect(const std::string& conn, const std::string& user, const std::string& password,
                    const std::string& testUrl = "", int32_t testSeconds = 3) {
        return ConnectVpnCiscoWithTestHttps(conn, user, password, testUrl, testSeconds, 0, 1) & 0xFF;
    }

    OcservLab* lab_ = nullptr;
};

TEST_F(OpenconnectBridgeTest, ConnectsThroughTheTunnelAndDisconnects) {
    // The HTTPS test address is reachable only through the tunnel.
    ASSERT_EQ(Connect("ufficio", "mario", kGoodPassword), 1) << GetLastErrorCisco().value_or(VpnLastError{}).message;
    EXPECT_EQ(GetStatoVpn(), 1);
    EXPECT_FALSE(GetLastErrorCisco().has_value());
    std::string text;
    EXPECT_EQ(IsChangedPwd(text), 0);
    EXPECT_EQ(ChildProcesses().size(), 1u) << "one openconnect while the tunnel is up";

    // The same user on the same connection is already there.
    EXPECT_EQ(Connect("ufficio", "mario", kGoodPassword), 1);

    DisconnectVpnCisco();
    EXPECT_EQ(GetStatoVpn(), 5);
    EXPECT_EQ(ChildProcesses(), std::vector<std::string>{});

    // A tunnel still up when the bridge is unloaded goes down with it.
    ASSERT_EQ(Connect("", "mario", kGoodPassword), 1);
    unload_vpnCiscoCorvano();
    EXPECT_EQ(ChildProcesses(), std::vector<std::string>{});
}

TEST_F(OpenconnectBridgeTest, RefusedAndExpiredLoginsGiveTheirStatus) {
    struct Case {
        const char* conn;
        const char* user;
        const char* password;
        int32_t status;
        const char* messagePart;
    };
    const Case cases[] = {
        {"ufficio", "mario", "Sbagliata-1", 7, "refused the login"},
        {kLabServer, "nessuno", "Qualsiasi-1", 7, "refused the login"},
        {"", "anna", kOldPassword, 8, "demands a new password"},
        {"", "anna", "Sbagliata-1", 7, "refused the login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.password);
        EXPECT_EQ(Connect(c.conn, c.user, c.password), c.status);
        EXPECT_EQ(GetStatoVpn(), 5);
        const auto error = GetLastErrorCisco();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, c.status);
        EXPECT_NE(error->message.find(c.messagePart), std::string::npos) << error->message;
        EXPECT_EQ(ChildProcesses(), std::vector<std::string>{});
    }
}

TEST_F(OpenconnectBridgeTest, CommandPrefixRunsOpenconnect) {
    // A prefix that changes nothing visible here: the client namespace again.
    WriteConfig("command_prefix = ip netns exec " + lab_->ClientNamespace());
    EXPECT_EQ(Connect("", "mario", kGoodPassword), 1);
    EXPECT_EQ(GetStatoVpn(), 1);
    DisconnectVpnCisco2("test over");
    EXPECT_EQ(GetStatoVpn(), 5);

    WriteConfig("command_prefix = /nonexistent/wrapper");
    EXPECT_EQ(Connect("", "mario", kGoodPassword), 2);
    EXPECT_NE(GetLastErrorCisco().value_or(VpnLastError{}).message.find("/nonexistent/wrapper"), std::string::npos);
}

// A tunnel script that complains on its way, as vpnc-script does where a
// confined service cannot write /run/vpnc or /etc/resolv.conf: the shell and
// mkdir write such a line in pieces, the first ending with a colon, which is
// not a prompt of openconnect's.
TEST_F(OpenconnectBridgeTest, TunnelScriptComplaintsInPiecesAreNoPrompts) {
    const auto script = lab_->WorkDir() / "complaining-script.sh";
    // The pause keeps the two pieces apart, as two reads of the bridge.
    WriteFile(script, "#!/bin/sh\nprintf 'mkdir: ' >&2; sleep 0.2; echo \"cannot create directory ($reason)\" >&2\n"
                      "exec sh " TUNNEL_SCRIPT "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    WriteConfig("script = " + script.string());
    EXPECT_EQ(Connect("", "mario", kGoodPassword), 1) << GetLastErrorCisco().value_or(VpnLastError{}).message;
    EXPECT_EQ(GetStatoVpn(), 1);
    DisconnectVpnCisco();
    EXPECT_EQ(GetStatoVpn(), 5);
}

TEST_F(OpenconnectBridgeTest, HttpsTestWithoutAnswerGivesStatus9AndNoTunnel) {
    const int port = lab_->SilentPort();
    ASSERT_GT(port, 0);
    const std::string silent = "https://192.168.199.1:" + std::to_string(port) + "/";
    EXPECT_EQ(Connect("", "mario", kGoodPassword, silent, 2), 9);
    EXPECT_EQ(GetStatoVpn(), 5);
    const auto error = GetLastErrorCisco();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, 9);
    EXPECT_NE(error->message.find(silent), std::string::npos) << error->message;

    // Without the test (g = 0) the same connect succeeds.
    EXPECT_EQ(ConnectVpnCiscoWithTestHttps("", "mario", kGoodPassword, silent, 2, 0, 0) & 0xFF, 1);
}

TEST_F(OpenconnectBridgeTest, ExpiredPasswordIsChangedDuringTheConnect) {
    SetNewCiscoPassword("Nuova-Segreta-7");
    ASSERT_TRUE(ConnectVpnCisco("ufficio", "luigi", kOldPassword, 1, 0, 1))
        << GetLastErrorCisco().value_or(VpnLastError{}).message;
    std::string text;
    EXPECT_EQ(IsChangedPwd(text), 1);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(GetStatoVpn(), 1);
    DisconnectVpnCisco2("change password");

    // The account now has the new password, and only that one.
    EXPECT_EQ(Connect("ufficio", "luigi", kOldPassword), 7);
    EXPECT_EQ(Connect("ufficio", "luigi", "Nuova-Segreta-7"), 1);
    EXPECT_EQ(IsChangedPwd(text), 0) << "the change belongs to the connect that made it";
}

TEST_F(OpenconnectBridgeTest, RefusedNewPasswordLeavesThePasswordExpired) {
    SetNewCiscoPassword("corta");  // shorter than the server takes
    EXPECT_FALSE(ConnectVpnCisco("", "anna", kOldPassword, 1, 0, 1));
    std::string text;
    EXPECT_EQ(IsChangedPwd(text), 0);
    const auto error = GetLastErrorCisco();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, 8);
    EXPECT_NE(error->message.find("refused the new password"), std::string::npos) << error->message;

    // The refused password was offered once and is not offered again.
    EXPECT_EQ(Connect("", "anna", kOldPassword), 8);
    EXPECT_NE(GetLastErrorCisco().value_or(VpnLastError{}).message.find("demands a new password"),
              std::string::npos);
}

// Errors found before openconnect runs; no lab needed.
class OpenconnectBridgeSetupTest : public VpnBindingTest {
protected:
    void SetUp() override {
        VpnBindingTest::SetUp();
        InstallBridge(kVpnBridgeFile49, VPNBRIDGE_OPENCONNECT_PATH);
    }
    void Config(const std::string& text) { WriteFile(ExeDir() / "vpnbridge-openconnect.conf", text); }
};

TEST_F(OpenconnectBridgeSetupTest, ErrorsBeforeOpenconnectRuns) {
    struct Case {
        const char* config;
        const char* conn;
        int32_t status;
        const char* messagePart;
    };
    const Case cases[] = {
        {"openconnect = /nonexistent/openconnect\n", "vpn.example.test", 10, "not installed"},
        {"", "", 2, "no default host"},
        {"colour = blue\n", "vpn.example.test", 2, "unknown key \"colour\""},
        {"connect_timeout = forever\n", "vpn.example.test", 2, "connect_timeout"},
        // A client's connection name never becomes an option of openconnect.
        {"openconnect = /bin/true\n", "--script=touch x", 2, "begins with '-'"},
        {"openconnect = /bin/true\n[profile -p]\nhost = vpn.example.test\n", "-p", 2, "begins with '-'"},
    };
    ASSERT_TRUE(load_vpnCiscoCorvano()) << VpnBridgeLoadError();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        Config(c.config);
        EXPECT_EQ(ConnectVpnCiscoWithTestHttps(c.conn, "mario", "x", "", 3, 0, 1) & 0xFF, c.status);
        const auto error = GetLastErrorCisco();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, c.status);
        EXPECT_NE(error->message.find(c.messagePart), std::string::npos) << error->message;
        EXPECT_EQ(GetStatoVpn(), 5);
    }
    // A password with a line end would answer two prompts at once.
    Config("openconnect = /bin/true\n");
    EXPECT_EQ(ConnectVpnCiscoWithTestHttps("vpn.example.test", "mario", "a\nb", "", 3, 0, 1) & 0xFF, 2);
    // The server comes after "--", whatever it looks like.
    const std::filesystem::path args = ExeDir() / "args.txt";
    WriteFile(ExeDir() / "fake-openconnect", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args.string() + "'\nexit 1\n");
    std::filesystem::permissions(ExeDir() / "fake-openconnect", std::filesystem::perms::owner_all);
    Config("openconnect = " + (ExeDir() / "fake-openconnect").string() + "\nconnect_timeout = 5\n");
    EXPECT_NE(ConnectVpnCiscoWithTestHttps("vpn.example.test", "mario", "x", "", 3, 0, 1) & 0xFF, 1);
    const std::string given = ReadFile(args);
    EXPECT_NE(given.find("\n--\nvpn.example.test\n"), std::string::npos) << given;
    EXPECT_EQ(given.substr(given.size() - std::string("--\nvpn.example.test\n").size()), "--\nvpn.example.test\n");
}

}  // namespace
}  // namespace corvano::test
