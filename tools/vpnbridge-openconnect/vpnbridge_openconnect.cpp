// vpnbridge-openconnect: the VPN bridge (common/vpn_bridge.h) that drives the
// openconnect client. See README.md for installing and configuring it.
//
// One tunnel at a time. Connects are serialised; GetStatoVpn, the disconnects
// and the password calls never wait for a connect in progress (a disconnect
// during a connect ends it). Everything the bridge starts is stopped and
// reaped by the disconnects and when the library is unloaded.
#define VPNBRIDGE_BUILDING
#include "common/text_encoding.h"
#include "common/vpn_bridge.h"
#include "platform/log_safe_text.h"

#include <syslog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/log_safe_text.h"
#include "tools/vpnbridge-openconnect/bridge_config.h"
#include "tools/vpnbridge-openconnect/https_probe.h"
#include "tools/vpnbridge-openconnect/openconnect_session.h"

namespace {

using namespace corvano::ocbridge;
using corvano::Utf8ToWin1252;
using corvano::Win1252ToUtf8;

constexpr int32_t kConnected = 1;
constexpr int32_t kGenericError = 2;
constexpr int32_t kNotConnected = 5;
constexpr int32_t kHttpsTestTimeout = 9;
constexpr int32_t kNotInstalled = 10;

struct BridgeState {
    std::mutex mutex;  // guards everything below; never held across a wait
    std::shared_ptr<OpenconnectSession> session;
    std::string sessionServer, sessionUser;
    std::optional<std::string> newPassword;  // UTF-8
    bool passwordChanged = false;
    bool hasError = false;
    int32_t errorCode = 0;
    std::string errorMessage;  // Windows-1252

    // The library may be unloaded with the tunnel up: it goes down first.
    ~BridgeState() {
        if (session) session->Stop();
    }
};

BridgeState g_state;
std::mutex g_connectMutex;  // one connect at a time

// The bridge's texts cross the ABI as Windows-1252 (NULL gives "");
// openconnect and the servers speak UTF-8.
std::string FromAbi(const char* text) { return text != nullptr ? Win1252ToUtf8(text) : std::string(); }

void Log(int priority, const std::string& text) {
    // Users and server names come from the services' clients.
    syslog(priority, "vpnbridge-openconnect: %s", corvano::LogSafeText(text).c_str());
}

int32_t Failed(int32_t code, const std::string& message) {
    Log(LOG_WARNING, "connect failed with status " + std::to_string(code) + ": " + message);
    std::lock_guard lock(g_state.mutex);
    g_state.hasError = true;
    g_state.errorCode = code;
    g_state.errorMessage = Utf8ToWin1252(message);
    return code;
}

bool HasLineEnd(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::shared_ptr<OpenconnectSession> TakeSession() {
    std::lock_guard lock(g_state.mutex);
    g_state.sessionServer.clear();
    g_state.sessionUser.clear();
    return std::move(g_state.session);
}

// When an HTTPS test is wanted: the address and the seconds it may take.
struct HttpsTest {
    std::string url;
    int timeoutSeconds = 0;
};

int32_t Connect(const char* connArg, const char* userArg, const char* pwdArg,
                const std::optional<HttpsTest>& wantedTest, const std::string& testOverride) {
    std::lock_guard connectLock(g_connectMutex);
    const std::string conn = FromAbi(connArg);
    const std::string user = FromAbi(userArg);
    const std::string password = FromAbi(pwdArg);

    ConnectionPlan plan;
    try {
        plan = BridgeConfig::Load(OwnLibraryDirectory() / kConfigFileName).PlanFor(conn);
    } catch (const std::exception& e) {
        return Failed(kGenericError, e.what());
    }
    if (user.empty()) return Failed(kGenericError, "no user given");
    std::optional<std::string> newPassword;
    {
        std::lock_guard lock(g_state.mutex);
        newPassword = g_state.newPassword;
        // An open tunnel of the same user to the same server is the one asked for.
        if (g_state.session && g_state.session->TunnelUp() && g_state.sessionServer == plan.server &&
            g_state.sessionUser == user && !newPassword)
            return kConnected;
    }
    if (HasLineEnd(user) || HasLineEnd(password) || (newPassword && HasLineEnd(*newPassword)))
        return Failed(kGenericError, "user and passwords cannot hold line ends");
    const std::string program = FindOpenconnect(plan.openconnect);
    if (program.empty())
        return Failed(kNotInstalled, plan.openconnect.empty()
                                         ? "openconnect is not installed"
                                         : "openconnect is not installed at " + plan.openconnect);

    if (auto previous = TakeSession()) {
        Log(LOG_INFO, "bringing the previous tunnel down for a new connect");
        previous->Stop();
    }

    std::shared_ptr<OpenconnectSession> session;
    try {
        session = std::make_shared<OpenconnectSession>(plan, program, user, password, newPassword);
    } catch (const std::exception& e) {
        return Failed(kGenericError, e.what());
    }
    {
        std::lock_guard lock(g_state.mutex);
        g_state.session = session;
        g_state.sessionServer = plan.server;
        g_state.sessionUser = user;
        g_state.passwordChanged = false;
    }
    Log(LOG_INFO, "connecting to " + plan.server + " as " + user);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(plan.connectTimeoutSeconds);
    const LoginResult login = session->WaitForLogin(deadline);
    {
        std::lock_guard lock(g_state.mutex);
        // The new password was offered to the server: it is not offered again.
        if (login.newPasswordSent) g_state.newPassword.reset();
        g_state.passwordChanged = login.passwordChanged;
    }
    const auto giveUp = [&session](int32_t code, const std::string& message) {
        {
            std::lock_guard lock(g_state.mutex);
            if (g_state.session == session) {
                g_state.session.reset();
                g_state.sessionServer.clear();
                g_state.sessionUser.clear();
            }
        }
        session->Stop();
        return Failed(code, message);
    };
    if (login.outcome == AuthDialogue::Outcome::Pending)
        return giveUp(kGenericError, "no tunnel within " + std::to_string(plan.connectTimeoutSeconds) + " s" +
                                         (login.message.empty() ? "" : " (openconnect: " + login.message + ")"));
    if (login.outcome == AuthDialogue::Outcome::Failed) return giveUp(login.status, login.message);
    if (login.passwordChanged) Log(LOG_INFO, "the server accepted the new password of " + user);

    if (wantedTest) {
        const std::string url = !testOverride.empty() ? testOverride : plan.httpsTestUrl;
        if (url.empty()) {
            Log(LOG_INFO, "no https_test_url configured: HTTPS test skipped");
        } else {
            const int seconds = wantedTest->timeoutSeconds > 0 ? wantedTest->timeoutSeconds
                                                               : plan.httpsTestTimeoutSeconds;
            const HttpsProbeResult probe = ProbeHttps(url, plan.httpsTestCaFile, seconds);
            if (!probe.passed) return giveUp(probe.timedOut ? kHttpsTestTimeout : kGenericError, probe.message);
        }
    }
    {
        std::lock_guard lock(g_state.mutex);
        g_state.hasError = false;
    }
    Log(LOG_INFO, "tunnel up to " + plan.server);
    return kConnected;
}

void Disconnect(const std::string& reason) {
    auto session = TakeSession();
    if (!session) return;
    Log(LOG_INFO, "disconnecting" + (reason.empty() ? std::string() : " (" + reason + ")"));
    session->Stop();
}

}  // namespace

extern "C" {

// d: an HTTPS test address that replaces https_test_url when not empty;
// e: seconds the test may take (0 or less: https_test_timeout); f: unused;
// g: 0 skips the test.
int32_t ConnectVpnCiscoCorvanoWithTestHttps(const char* conn, const char* user, const char* pwd,
                                            const char* d, int32_t e, int32_t /*f*/, uint8_t g) {
    std::optional<HttpsTest> test;
    if (g != 0) test = HttpsTest{{}, e};
    return Connect(conn, user, pwd, test, FromAbi(d));
}

// a, b and c tune the AnyConnect client, which openconnect does not need.
int32_t ConnectVpnCiscoCorvano(const char* conn, const char* user, const char* pwd, int32_t /*a*/,
                               int32_t /*b*/, uint8_t /*c*/) {
    return Connect(conn, user, pwd, std::nullopt, {});
}

int32_t GetStatoVpn(void) {
    std::lock_guard lock(g_state.mutex);
    return g_state.session && g_state.session->TunnelUp() ? kConnected : kNotConnected;
}

void disconnectVpnCiscoCorvano(void) { Disconnect({}); }

void disconnectVpnCiscoCorvano2(const char* reason) { Disconnect(FromAbi(reason)); }

// NULL or "" withdraws a password set before.
void setNewCiscoPassword(const char* pwd) {
    std::lock_guard lock(g_state.mutex);
    if (pwd == nullptr || *pwd == '\0')
        g_state.newPassword.reset();
    else
        g_state.newPassword = FromAbi(pwd);
}

int32_t isChangedPwd(char* buffer64) {
    std::lock_guard lock(g_state.mutex);
    if (!g_state.passwordChanged) return 0;
    if (buffer64 != nullptr)
        std::snprintf(buffer64, VPNBRIDGE_CHANGED_PWD_BUFFER_SIZE, "%s", "password changed by the server");
    return 1;
}

const struct LastErrorCisco* getLastErrorCisco(void) {
    // One record per calling thread. Plain arrays: a thread_local with a
    // destructor would pin the library in memory past dlclose.
    thread_local char message[512];
    thread_local LastErrorCisco record;
    std::lock_guard lock(g_state.mutex);
    if (!g_state.hasError) return nullptr;
    std::snprintf(message, sizeof message, "%s", g_state.errorMessage.c_str());
    record.code = g_state.errorCode;
    record.message = message;
    return &record;
}

}  // extern "C"
