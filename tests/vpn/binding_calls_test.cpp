// The binding's operations against the simulated bridge: what reaches the
// bridge, what comes back, and what happens without a loaded library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vpn/vpn_test_fixture.h"

namespace corvano::test {
namespace {

using Fields = std::vector<std::string>;
using Lines = std::vector<Fields>;

// Fixture over VpnBindingTest whose helper installs the simulated bridge, loads it and clears the
// trace, so Calls() holds only what the test itself does.
class BindingCallsTest : public VpnBindingTest {
protected:
    void LoadSimulator() {
        InstallBridge(kVpnBridgeFile49);
        ASSERT_TRUE(load_vpnCiscoCorvano()) << VpnBridgeLoadError();
        ClearTrace();
    }
};

// Config values that a loaded bridge would return are set, so any fallback seen below shows that
// no call reached it.
TEST_F(BindingCallsTest, WithoutALibraryEveryOperationFallsBack) {
    InstallBridge(kVpnBridgeFile49);  // present but never loaded
    SimConfig("connect_status=1\nstato=1\nlast_error_code=5\n");

    EXPECT_FALSE(IsVpnCiscoLoaded());
    // Without a library the status is 7, connect gives false or 0, and IsChangedPwd gives 0 and
    // leaves its out text as it was.
    EXPECT_EQ(GetStatoVpn(), 7);
    EXPECT_FALSE(ConnectVpnCisco("c", "u", "p", 1, 0, 1));
    EXPECT_EQ(ConnectVpnCiscoWithTestHttps("c", "u", "p", "", 3, 0, 1), 0);
    DisconnectVpnCisco();
    DisconnectVpnCisco2("change password");
    SetNewCiscoPassword("nuova");
    std::string out = "untouched";
    EXPECT_EQ(IsChangedPwd(out), 0);
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(GetLastErrorCisco().has_value());
    // The operations never load the library on their own.
    EXPECT_FALSE(IsVpnCiscoLoaded());
    // Nothing was traced, so no operation reached the bridge; the fallback connect result 0 has
    // low byte 0, which DescrizioneStatoVpn below names "Non rilevato".
    EXPECT_TRUE(Trace().empty());
    // The status text of the failed connect.
    EXPECT_EQ(DescrizioneStatoVpn(ConnectVpnCiscoWithTestHttps("", "u", "p", "", 3, 0, 1) & 0xFF),
              "Non rilevato");
}

TEST_F(BindingCallsTest, ConnectOutcomesFollowTheBridge) {
    LoadSimulator();
    struct Case {
        const char* what;
        const char* config;
        const char* user;
        const char* password;
        int32_t status;
    };
    // The password is compared case-sensitively, refuse wins over accept, an expired user gives 8,
    // and connect_status forces the returned code.
    const Case cases[] = {
        {"accepted", "accept=mario:Segreta1\n", "mario", "Segreta1", 1},
        {"wrong password", "accept=mario:Segreta1\n", "mario", "segreta1", 7},
        {"unknown user", "accept=mario:Segreta1\n", "luigi", "Segreta1", 7},
        {"refused", "accept=mario:Segreta1\nrefuse=mario\n", "mario", "Segreta1", 7},
        {"expired", "expire=anna\n", "anna", "qualsiasi", 8},
        {"forced status", "accept=mario:Segreta1\nconnect_status=9\n", "mario", "Segreta1", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimConfig(c.config);
        EXPECT_EQ(ConnectVpnCiscoWithTestHttps("Profilo", c.user, c.password, "", 3, 0, 1), c.status);
        // ConnectVpnCisco is true only for status 1, the same outcome reduced to a bool.
        EXPECT_EQ(ConnectVpnCisco("Profilo", c.user, c.password, 1, 0, 1), c.status == 1);
    }
}

TEST_F(BindingCallsTest, ArgumentsReachTheBridgeAsWindows1252Copies) {
    LoadSimulator();
    // The simulator compares the bytes it receives: "€" is 0x80, "à" 0xE0,
    // "ä" 0xE4, "ö" 0xF6; "ł" has no Windows-1252 form and becomes "?".
    SimConfig("accept=mario\x80:p\xE4ssw\xF6rd ?\n");

    EXPECT_EQ(ConnectVpnCiscoWithTestHttps("Profilo Città", "mario€", "pässwörd ł", "", 3, 0, 1),
              1);
    EXPECT_TRUE(ConnectVpnCisco("", "mario€", "pässwörd ł", 1, 0, 1));
    DisconnectVpnCisco2("change password à");
    SetNewCiscoPassword("Nuova€1");

    // Each recorded call with its fields in order; an empty connection name still arrives as
    // conn=, and the numeric arguments arrive as d to g or as a to c.
    const Lines expected = {
        {"ConnectVpnCiscoCorvanoWithTestHttps", "conn=Profilo Citt\xE0", "user=mario\x80",
         "pwd=p\xE4ssw\xF6rd ?", "d=", "e=3", "f=0", "g=1", "result=1"},
        {"ConnectVpnCiscoCorvano", "conn=", "user=mario\x80", "pwd=p\xE4ssw\xF6rd ?", "a=1", "b=0",
         "c=1", "result=1"},
        {"disconnectVpnCiscoCorvano2", "reason=change password \xE0"},
        {"setNewCiscoPassword", "pwd=Nuova\x80" "1"},
    };
    EXPECT_EQ(Calls(), expected);
}

TEST_F(BindingCallsTest, ConnectReturnsTheWholeStatusCode) {
    LoadSimulator();
    // The binding passes the code on as it is; callers take its low byte.
    SimConfig("connect_status=263\n");
    const int32_t status = ConnectVpnCiscoWithTestHttps("", "u", "p", "", 3, 0, 1);
    // 263 is 256 + 7, so the low byte that callers use is 7.
    EXPECT_EQ(status, 263);
    EXPECT_EQ(status & 0xFF, 7);
    EXPECT_FALSE(ConnectVpnCisco("", "u", "p", 1, 0, 1)) << "only exactly 1 is connected";
}

TEST_F(BindingCallsTest, StatusFollowsConnectPollsAndDisconnect) {
    LoadSimulator();
    // With polls_before_up=2 the status stays 5 before connecting and for the first two polls
    // after it, turns 1 on the third, and is 5 again after disconnect.
    SimConfig("accept=mario:x\npolls_before_up=2\n");
    EXPECT_EQ(GetStatoVpn(), 5);
    ASSERT_EQ(ConnectVpnCiscoWithTestHttps("", "mario", "x", "", 3, 0, 1), 1);
    EXPECT_EQ(GetStatoVpn(), 5);
    EXPECT_EQ(GetStatoVpn(), 5);
    EXPECT_EQ(GetStatoVpn(), 1);
    EXPECT_EQ(GetStatoVpn(), 1);
    DisconnectVpnCisco();
    EXPECT_EQ(GetStatoVpn(), 5);

    // stato sets the status directly.
    SimConfig("stato=3\n");
    EXPECT_EQ(GetStatoVpn(), 3);
}

TEST_F(BindingCallsTest, PasswordChangeConfirmedByTheBridge) {
    LoadSimulator();
    SimConfig("accept=mario:Vecchia1\nconfirm_password_change=1\n"
              "changed_pwd_text=Password modificata \xE8 ok\n");

    // The new password is set before connecting, and IsChangedPwd reports the change after the
    // connect.
    SetNewCiscoPassword("Nuova€1");
    ASSERT_TRUE(ConnectVpnCisco("Profilo", "mario", "Vecchia1", 1, 0, 1));
    std::string out = "stale";
    EXPECT_EQ(IsChangedPwd(out), 1);
    // The Windows-1252 text from the bridge comes back in out as UTF-8.
    EXPECT_EQ(out, "Password modificata è ok");
    DisconnectVpnCisco2("change password");

    // The account now takes the new password.
    EXPECT_EQ(ConnectVpnCiscoWithTestHttps("Profilo", "mario", "Nuova€1", "", 3, 0, 1), 1);
}

TEST_F(BindingCallsTest, PasswordChangeNotConfirmedEmptiesTheOutText) {
    LoadSimulator();
    SimConfig("accept=mario:Vecchia1\nchanged_pwd_text=ignored\n");
    SetNewCiscoPassword("Nuova1");
    ASSERT_TRUE(ConnectVpnCisco("Profilo", "mario", "Vecchia1", 1, 0, 1));
    std::string out = "stale";
    // When the change is not confirmed, the out text is emptied, unlike the no-library case, and
    // the new password is still refused with 7.
    EXPECT_EQ(IsChangedPwd(out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ConnectVpnCiscoWithTestHttps("Profilo", "mario", "Nuova1", "", 3, 0, 1), 7);
}

TEST_F(BindingCallsTest, ChangedPasswordTextIsReadWithinTheBuffer) {
    LoadSimulator();
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string full(64, 'x');
    // 63 characters fit with the terminator in the 64-byte buffer; 64 fill it with no terminator
    // and are still read whole; 72 are cut to the first 64.
    const Case cases[] = {
        {"", ""},
        {std::string(63, 'a'), std::string(63, 'a')},
        {full, full},                         // no terminator left in the buffer
        {full + "OVERFLOW", full},            // the bridge writes 64 bytes at most
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        SimConfig("accept=mario:a\nconfirm_password_change=1\nchanged_pwd_text=" + c.text + "\n");
        SetNewCiscoPassword("b");
        ASSERT_TRUE(ConnectVpnCisco("", "mario", "a", 1, 0, 1));
        std::string out = "stale";
        EXPECT_EQ(IsChangedPwd(out), 1);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(BindingCallsTest, LastErrorIsCopied) {
    LoadSimulator();
    SimConfig("");
    // An empty config makes the bridge return no error record, which reads as an empty optional.
    EXPECT_FALSE(GetLastErrorCisco().has_value()) << "the bridge returned no record";

    SimConfig("last_error_code=-12\nlast_error_message=Sessione gi\xE0 attiva\n");
    const auto error = GetLastErrorCisco();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, -12);
    EXPECT_EQ(error->message, "Sessione già attiva");

    SimConfig("last_error_code=3\n");
    const auto noMessage = GetLastErrorCisco();
    ASSERT_TRUE(noMessage.has_value());
    EXPECT_EQ(noMessage->code, 3);
    // A code without a message gives an empty message.
    EXPECT_EQ(noMessage->message, "");
    // The copy outlives the bridge.
    unload_vpnCiscoCorvano();
    EXPECT_EQ(error->message, "Sessione già attiva");
}

}  // namespace
}  // namespace corvano::test
