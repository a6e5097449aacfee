/*
 * Sets up a throwaway gateway installation for the tests: the constructor copies the gateway and
 * bridge simulator binaries into the installation's own directory and writes a default ini and
 * simulator config. StartRegistry and StartGateway launch the simulator and the gateway as child
 * processes on fresh ports, and each waits until its process is ready. Call opens one framed
 * connection per command, and SendPlate and WaitDone are built on it. The remaining methods read
 * back what the processes left in that directory: output, daily logs and the bridge trace.
 */
#include "tests/gateway/gateway_installation.h"


#include <fstream>
#include <sstream>
#include <thread>

#include "common/value_helpers.h"
#include "tests/support/server_database.h"
#include "tests/support/wait_until.h"

namespace corvano::test {

using namespace std::chrono_literals;

GatewayInstallation::GatewayInstallation() : port_(FreeTcpPort()) {
    namespace fs = std::filesystem;
    fs::copy_file(VREXWSSERVICE_PATH, dir_ / "VrexWsService");
    fs::copy_file(VPNBRIDGE_SIM_PATH, dir_ / "vpnCiscoCorvano_4_9.dll");
    SimConfig("accept=vpnuser:vpnpw\n");
    WriteIni("[VREX]\nTempoControllo=20\n");
}

GatewayInstallation::~GatewayInstallation() {
    // The gateway stops first, so it is never left calling a registry that has already gone.
    gateway_.Stop();
    registry_.Stop();
}

void GatewayInstallation::StartRegistry(const std::vector<std::string>& extra) {
    // Each start takes a new port, while a restart reuses the old one; the arguments are kept so
    // that RestartRegistry can repeat them.
    registryPort_ = FreeTcpPort();
    registryArgs_ = extra;
    RestartRegistry();
}

void GatewayInstallation::RestartRegistry() {
    std::vector<std::string> args{"--port", std::to_string(registryPort_), "--responses",
                                  REGISTRY_RESPONSES, "--account", "demo:demo"};
    args.insert(args.end(), registryArgs_.begin(), registryArgs_.end());
    // Removing the old output keeps a "pronto" line from the previous run from passing the
    // readiness check below.
    std::filesystem::remove(dir_ / "registry-sim.out");
    ASSERT_TRUE(registry_.Start(REGISTRY_SIM_PATH, args, {}, dir_ / "registry-sim.out"));
    // Ready when it says so; the wait is long for a loaded machine (a
    // sanitized simulator beside busy cores) and ends early if it exits.
    const auto ready = [&] { return ReadFile(dir_ / "registry-sim.out").find("pronto") != std::string::npos; };
    WaitUntil([&] { return ready() || !registry_.Running(); }, 120s);
    ASSERT_TRUE(ready()) << "registry-sim did not come up:\n" << ReadFile(dir_ / "registry-sim.out");
}

SyslogListener& GatewayInstallation::ListenToSystemLog() {
    // The listener is created on the first call only, and every later call returns that same one.
    if (!syslog_) syslog_ = std::make_unique<SyslogListener>(SystemLogSocket());
    return *syslog_;
}

bool GatewayInstallation::StartGateway(const std::vector<std::string>& extra, std::chrono::milliseconds limit) {
    std::vector<std::string> args{"/p:" + std::to_string(port_), "/l:1"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::map<std::string, std::string> env{
        {"VPNBRIDGE_SIM_CONFIG", (dir_ / "sim.conf").string()},
        {"VPNBRIDGE_SIM_TRACE", (dir_ / "trace.log").string()},
        {"CORVANO_SETTINGS", (dir_ / "no-settings.ini").string()},
        {"CORVANO_VPN_WAIT", vpnWait_},
        {"CORVANO_SYSLOG_SOCKET", SystemLogSocket().string()},
    };
    // Per-installation variables override the defaults above when the names match.
    for (const auto& [name, value] : environment_) env[name] = value;
    std::filesystem::path exe = dir_ / "VrexWsService";
    // With a launcher {L, a}, the command line becomes L a <dir>/VrexWsService /p:N /l:1 followed
    // by the extra arguments: the launcher's tail goes in front of the gateway path.
    if (!launcher_.empty()) {
        args.insert(args.begin(), exe.string());
        args.insert(args.begin(), launcher_.begin() + 1, launcher_.end());
        exe = launcher_.front();
    }
    if (!gateway_.Start(exe, args, env, dir_ / "gateway.out")) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // If the process exits before it accepts a connection, this returns false at once instead
        // of polling until the limit.
        if (!gateway_.Running()) return false;
        try {
            FrameClient probe;
            probe.Connect("127.0.0.1", port_, 500ms);
            return true;
        } catch (const FrameClientError&) {
            std::this_thread::sleep_for(20ms);
        }
    }
    return false;
}

std::string GatewayInstallation::GatewayOutput() const { return ReadFile(dir_ / "gateway.out"); }

void GatewayInstallation::WriteIni(const std::string& text) {
    // Under with_firebird_server.sh every installation has a database of its
    // own on that server, unless the text names one.
    if (serverDatabase_.empty()) serverDatabase_ = NewServerDatabase();
    // If the text names its own database, no DataBase line is added.
    const bool named = text.find("DataBase=") != std::string::npos;
    WriteFile(dir_ / "VrexWsService.ini",
              serverDatabase_.empty() || named ? text : text + "\n[VREX]\nDataBase=" + serverDatabase_ + "\n");
}

void GatewayInstallation::SimConfig(const std::string& text) { WriteFile(dir_ / "sim.conf", text); }

std::string GatewayInstallation::DailyLog() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        // Every file whose name starts with "vrex" and ends in ".log" is joined, in directory
        // order, so the logs of several days come back as one string.
        if (name.rfind("vrex", 0) == 0 && entry.path().extension() == ".log") all += ReadFile(entry.path());
    }
    return all;
}

std::vector<std::string> GatewayInstallation::BridgeCalls() const {
    std::vector<std::string> calls;
    std::istringstream in(ReadFile(dir_ / "trace.log"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string file, name;
        std::getline(fields, file, '\t');
        std::getline(fields, name, '\t');
        // The second tab-separated field is taken; a line with no tab adds an empty name.
        calls.push_back(name);
    }
    return calls;
}

std::optional<Reply> GatewayInstallation::Call(uint8_t command, const std::string& text,
                                                std::chrono::milliseconds wait) {
    FrameClient client;
    // A failed connect throws FrameClientError out of Call; StartGateway's probe catches that same
    // error.
    client.Connect("127.0.0.1", port_, 5s);
    client.Send(command, 0, text);
    const auto record = client.Receive(wait);
    // Nothing arriving within `wait` yields nullopt, which tests report as "without reply".
    if (!record) return std::nullopt;
    return Reply{record->bStatus, record->szText};
}

std::string GatewayInstallation::PlateSearch(const std::string& plate, bool vpn) const {
    return "<Ricerca><DataRichiesta>" + FormatDdMmYyyy(Today()) +
           "</DataRichiesta><Credenziali><Utente>demo</Utente><PasswordUtente>demo</PasswordUtente>" +
           (vpn ? "<UtenteCisco>vpnuser</UtenteCisco><PasswordCisco>vpnpw</PasswordCisco>"
                  "<NomeConnessione>vpn.host</NomeConnessione>"
                : "") +
           "<UrlWebService>http://127.0.0.1:" + std::to_string(registryPort_) +
           "/</UrlWebService></Credenziali><TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"" + plate +
           "\"/></Ricerca>";
}

std::string GatewayInstallation::SendPlate(const std::string& plate, bool vpn) {
    const auto reply = Call(0, "<Ricerche><Fast>" + PlateSearch(plate, vpn) + "</Fast></Ricerche>");
    // Any status other than 2, or no reply at all, gives an empty id, which the tests check with
    // ASSERT_FALSE(id.empty()).
    return reply && reply->status == 2 ? reply->text : "";
}

int GatewayInstallation::WaitDone(const std::string& id, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto reply = Call(1, id);
        status = reply ? reply->status : 0;
        // Statuses 2 and 1 are final; anything else, such as 3 while the search is still pending,
        // keeps the polling going every 20 ms.
        if (status == 2 || status == 1) return status;
        std::this_thread::sleep_for(20ms);
    }
    // At the deadline, this returns the last status seen: 0 if the final poll got no reply.
    return status;
}

}  // namespace corvano::test
