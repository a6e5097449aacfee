// vpnbridge-sim: a VPN bridge (common/vpn_bridge.h) that drives no VPN.
// It stands in for the real bridge in tests and in the demo: it answers from a
// small configuration file and writes every call into a trace file.
//
// Environment
//   VPNBRIDGE_SIM_CONFIG  the configuration file; read again at every call, so
//                         a test may rewrite it between calls. Missing file:
//                         every key takes its default.
//   VPNBRIDGE_SIM_TRACE   the trace file; one line appended per call. Unset:
//                         no trace.
//
// Configuration: one "key=value" per line; blanks around key and value are
// trimmed; empty lines and lines starting with "#" are ignored; unknown keys
// are ignored. Texts are compared byte by byte as the bridge receives them
// (Windows-1252). Keys marked * may be repeated.
//   accept=USER:PASSWORD        * a pair the connects accept (status 1); the
//                                 password is everything after the first ":"
//   refuse=USER                 * connects of USER give 7 (authentication failed),
//                                 whatever the password
//   expire=USER                 * connects of USER give 8 (expired password),
//                                 whatever the password
//   connect_status=N            both connects return N whatever the credentials
//   stato=N                     GetStatoVpn returns N whatever the state
//   polls_before_up=N           after a connect that returned 1, GetStatoVpn
//                               reports 5 (not connected) N times, then 1
//                               (default 0)
//   confirm_password_change=0|1 whether a connect that returned 1 also puts the
//                               password set by setNewCiscoPassword on the
//                               account (default 0); the new pair is then
//                               accepted by later connects of this process
//   changed_pwd_text=TEXT       what isChangedPwd writes into its buffer when it
//                               returns 1; a text of 64 bytes or more fills all
//                               64 bytes with no terminating zero
//   last_error_code=N           getLastErrorCisco returns {N, message}; without
//                               this key it returns NULL
//   last_error_message=TEXT     the message of that record (default empty; at
//                               most 255 bytes are kept)
//   connect_delay_ms=N          both connects first write a line
//                               "<file>\t<export>\twaiting" to the trace and
//                               sleep N milliseconds (default 0)
// Credentials that no key names give 7.
//
// Trace: fields separated by a tab, in this order: the bridge's own file name
// (so a test sees which variant was loaded), the export name, each argument as
// name=value (texts byte by byte), and "result=N" for the exports that return
// one. Loading and unloading the library write "<file>\tload" and
// "<file>\tunload". Example:
//   vpnCiscoCorvano_4_9.dll	ConnectVpnCiscoCorvano	conn=	user=mario	pwd=x	a=1	b=0	c=1	result=1
#define VPNBRIDGE_BUILDING
#include "common/vpn_bridge.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct SimConfig {
    std::vector<std::pair<std::string, std::string>> accepted;
    std::vector<std::string> refused;
    std::vector<std::string> expired;
    bool hasConnectStatus = false;
    int32_t connectStatus = 0;
    bool hasStato = false;
    int32_t stato = 0;
    int pollsBeforeUp = 0;
    bool confirmPasswordChange = false;
    std::string changedPwdText;
    bool hasLastError = false;
    int32_t lastErrorCode = 0;
    std::string lastErrorMessage;
    int connectDelayMs = 0;
};

// The bridge's own state, alive from load to unload.
struct SimState {
    bool connected = false;
    int pollsSinceConnect = 0;
    bool pendingPassword = false;
    std::string newPassword;
    int32_t passwordChanged = 0;
    std::vector<std::pair<std::string, std::string>> changedPairs;
};

std::mutex g_mutex;  // guards g_state and the trace file
SimState g_state;

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

int32_t ToInt(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

SimConfig ReadConfig() {
    SimConfig config;
    const char* path = std::getenv("VPNBRIDGE_SIM_CONFIG");
    if (path == nullptr) return config;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return config;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        const std::string line = Trim(buffer);
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (key == "accept") {
            const auto colon = value.find(':');
            if (colon != std::string::npos)
                config.accepted.emplace_back(value.substr(0, colon), value.substr(colon + 1));
        } else if (key == "refuse") {
            config.refused.push_back(value);
        } else if (key == "expire") {
            config.expired.push_back(value);
        } else if (key == "connect_status") {
            config.hasConnectStatus = true;
            config.connectStatus = ToInt(value);
        } else if (key == "stato") {
            config.hasStato = true;
            config.stato = ToInt(value);
        } else if (key == "polls_before_up") {
            config.pollsBeforeUp = ToInt(value);
        } else if (key == "confirm_password_change") {
            config.confirmPasswordChange = ToInt(value) != 0;
        } else if (key == "changed_pwd_text") {
            config.changedPwdText = value;
        } else if (key == "last_error_code") {
            config.hasLastError = true;
            config.lastErrorCode = ToInt(value);
        } else if (key == "last_error_message") {
            config.lastErrorMessage = value;
        } else if (key == "connect_delay_ms") {
            config.connectDelayMs = ToInt(value);
        }
    }
    std::fclose(file);
    return config;
}

// The file name this library was loaded from.
std::string OwnFileName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFileName), &info) == 0 || info.dli_fname == nullptr)
        return "?";
    const char* slash = std::strrchr(info.dli_fname, '/');
    return slash != nullptr ? slash + 1 : info.dli_fname;
}

// Appends one line with a single write, so lines of concurrent calls never mix.
// Caller holds g_mutex.
void Trace(const std::vector<std::string>& fields) {
    const char* path = std::getenv("VPNBRIDGE_SIM_TRACE");
    if (path == nullptr) return;
    std::string line = OwnFileName();
    for (const auto& field : fields) line += "\t" + field;
    line += "\n";
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

std::string Text(const char* name, const char* value) {
    return std::string(name) + "=" + (value != nullptr ? value : "(null)");
}

std::string Number(const char* name, long value) {
    return std::string(name) + "=" + std::to_string(value);
}

void DelayConnect(const SimConfig& config, const char* exportName) {
    if (config.connectDelayMs <= 0) return;
    {
        std::lock_guard lock(g_mutex);
        Trace({exportName, "waiting"});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(config.connectDelayMs));
}

// The status of a connect with these credentials. Caller holds g_mutex.
int32_t Connect(const SimConfig& config, const char* user, const char* pwd) {
    const std::string u = user != nullptr ? user : "";
    const std::string p = pwd != nullptr ? pwd : "";
    g_state.passwordChanged = 0;

    int32_t status = 7;
    const auto listed = [&u](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), u) != names.end();
    };
    const auto known = [&u, &p](const std::vector<std::pair<std::string, std::string>>& pairs) {
        return std::find(pairs.begin(), pairs.end(), std::pair{u, p}) != pairs.end();
    };
    if (config.hasConnectStatus)
        status = config.connectStatus;
    else if (listed(config.refused))
        status = 7;
    else if (listed(config.expired))
        status = 8;
    else if (known(config.accepted) || known(g_state.changedPairs))
        status = 1;

    if (status == 1) {
        g_state.connected = true;
        g_state.pollsSinceConnect = 0;
        if (g_state.pendingPassword && config.confirmPasswordChange) {
            g_state.passwordChanged = 1;
            g_state.changedPairs.emplace_back(u, g_state.newPassword);
        }
        g_state.pendingPassword = false;
    }
    return status;
}

__attribute__((constructor)) void OnLoad() {
    std::lock_guard lock(g_mutex);
    Trace({"load"});
}

__attribute__((destructor)) void OnUnload() {
    std::lock_guard lock(g_mutex);
    Trace({"unload"});
}

}  // namespace

extern "C" {

int32_t ConnectVpnCiscoCorvanoWithTestHttps(const char* conn, const char* user, const char* pwd,
                                            const char* d, int32_t e, int32_t f, uint8_t g) {
    const SimConfig config = ReadConfig();
    DelayConnect(config, "ConnectVpnCiscoCorvanoWithTestHttps");
    std::lock_guard lock(g_mutex);
    const int32_t status = Connect(config, user, pwd);
    Trace({"ConnectVpnCiscoCorvanoWithTestHttps", Text("conn", conn), Text("user", user),
           Text("pwd", pwd), Text("d", d), Number("e", e), Number("f", f), Number("g", g),
           Number("result", status)});
    return status;
}

int32_t ConnectVpnCiscoCorvano(const char* conn, const char* user, const char* pwd, int32_t a,
                               int32_t b, uint8_t c) {
    const SimConfig config = ReadConfig();
    DelayConnect(config, "ConnectVpnCiscoCorvano");
    std::lock_guard lock(g_mutex);
    const int32_t status = Connect(config, user, pwd);
    Trace({"ConnectVpnCiscoCorvano", Text("conn", conn), Text("user", user), Text("pwd", pwd),
           Number("a", a), Number("b", b), Number("c", c), Number("result", status)});
    return status;
}

int32_t GetStatoVpn(void) {
    const SimConfig config = ReadConfig();
    std::lock_guard lock(g_mutex);
    int32_t status = 5;
    if (config.hasStato) {
        status = config.stato;
    } else if (g_state.connected) {
        if (g_state.pollsSinceConnect >= config.pollsBeforeUp)
            status = 1;
        else
            ++g_state.pollsSinceConnect;
    }
    Trace({"GetStatoVpn", Number("result", status)});
    return status;
}

void disconnectVpnCiscoCorvano(void) {
    std::lock_guard lock(g_mutex);
    g_state.connected = false;
    Trace({"disconnectVpnCiscoCorvano"});
}

void disconnectVpnCiscoCorvano2(const char* reason) {
    std::lock_guard lock(g_mutex);
    g_state.connected = false;
    Trace({"disconnectVpnCiscoCorvano2", Text("reason", reason)});
}

void setNewCiscoPassword(const char* pwd) {
    std::lock_guard lock(g_mutex);
    g_state.pendingPassword = true;
    g_state.newPassword = pwd != nullptr ? pwd : "";
    Trace({"setNewCiscoPassword", Text("pwd", pwd)});
}

int32_t isChangedPwd(char* buffer64) {
    const SimConfig config = ReadConfig();
    std::lock_guard lock(g_mutex);
    const int32_t changed = g_state.passwordChanged;
    if (changed != 0 && buffer64 != nullptr) {
        const std::size_t n =
            std::min<std::size_t>(config.changedPwdText.size(), VPNBRIDGE_CHANGED_PWD_BUFFER_SIZE);
        std::memcpy(buffer64, config.changedPwdText.data(), n);
    }
    Trace({"isChangedPwd", Number("result", changed)});
    return changed;
}

const struct LastErrorCisco* getLastErrorCisco(void) {
    const SimConfig config = ReadConfig();
    std::lock_guard lock(g_mutex);
    if (!config.hasLastError) {
        Trace({"getLastErrorCisco", "result=NULL"});
        return nullptr;
    }
    // One record per calling thread, so concurrent callers never see each
    // other's record change under them. Plain arrays: a thread_local with a
    // destructor would pin the library in memory past dlclose.
    thread_local char message[256];
    thread_local LastErrorCisco record;
    std::snprintf(message, sizeof message, "%s", config.lastErrorMessage.c_str());
    record.code = config.lastErrorCode;
    record.message = message;
    Trace({"getLastErrorCisco", Number("result", config.lastErrorCode)});
    return &record;
}

}  // extern "C"
