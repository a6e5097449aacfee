#pragma once
// The bridge's configuration: "vpnbridge-openconnect.conf" beside the library.
//
// Lines "key = value"; blanks around key and value are trimmed; empty lines
// and lines starting with "#" or ";" are ignored. Keys before the first
// section are the defaults; a section "[profile NAME]" describes the
// connection name NAME and overrides the defaults for it. Unknown keys are
// reported as errors, so a misspelt key never goes unnoticed.
//
// Keys (all optional):
//   host             the VPN server: "vpn.example.com", "vpn.example.com:8443"
//                    or "https://vpn.example.com/group"; for a connection name
//                    that is no profile, the name itself is the server, and an
//                    empty name takes the default section's host
//   servercert       the server's certificate pin, passed to --servercert
//                    (e.g. "pin-sha256:...")
//   cafile           a CA file to verify the server with, passed to --cafile
//   authgroup        the login group, passed to --authgroup
//   openconnect      the openconnect program (default: looked up in PATH,
//                    /usr/sbin and /sbin)
//   command_prefix   words put before openconnect's command line, e.g.
//                    "sudo -n" when the services do not run as root
//   script           the script that configures the tunnel (default
//                    "/usr/share/vpnc-scripts/vpnc-script")
//   interface        the tunnel interface name, passed to --interface
//   connect_timeout  seconds a connect waits for the tunnel (default 30)
//   https_test_url   the address of the HTTPS test; without one the test is
//                    skipped
//   https_test_cafile  a CA file for the HTTPS test (default: the system's)
//   https_test_timeout seconds the HTTPS test may take when the caller gives
//                    no limit (default 10)
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvano::ocbridge {

inline constexpr const char* kConfigFileName = "vpnbridge-openconnect.conf";
inline constexpr const char* kDefaultScript = "/usr/share/vpnc-scripts/vpnc-script";

// Everything one connect needs, after profile and defaults are merged.
struct ConnectionPlan {
    std::string server;  // what openconnect is pointed at
    std::string serverCert;
    std::string caFile;
    std::string authGroup;
    std::string openconnect;  // as configured; empty: look it up
    std::vector<std::string> commandPrefix;
    std::string script = kDefaultScript;
    std::string interfaceName;
    int connectTimeoutSeconds = 30;
    std::string httpsTestUrl;
    std::string httpsTestCaFile;
    int httpsTestTimeoutSeconds = 10;
};

class BridgeConfig {
public:
    // Reads `file`; a missing file is an empty configuration. Throws
    // std::runtime_error naming the file and line for a line it cannot read.
    static BridgeConfig Load(const std::filesystem::path& file);
    // Parses `text`; `origin` names it in error messages.
    static BridgeConfig Parse(const std::string& text, const std::string& origin);

    // The plan for a connection name. Throws std::runtime_error when the name
    // is empty and no default host is configured, and when it begins with '-'
    // (it could become openconnect's server argument, read as an option).
    ConnectionPlan PlanFor(const std::string& connectionName) const;

private:
    using Section = std::map<std::string, std::string>;
    Section defaults_;
    std::map<std::string, Section> profiles_;
};

// The directory of the library that holds this code.
std::filesystem::path OwnLibraryDirectory();

// Resolves the openconnect program: the configured path when it is set (it
// must exist and be executable), otherwise the first "openconnect" found in
// PATH, /usr/sbin, /sbin, /usr/local/sbin. Empty when there is none.
std::string FindOpenconnect(const std::string& configured);

}  // namespace corvano::ocbridge
