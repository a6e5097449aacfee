#pragma once
// The optional HTTP endpoint of a service's status: "/metrics" (Prometheus
// text format), "/status" (JSON) and "/" (the status page). Off unless the
// service's ini names a port; bound to 127.0.0.1 unless a bind address is
// given; never on the service's command port. Served by StatusHttpServer:
// GET and HEAD only, no body, small limits, a deadline per request, at most
// a few connections at once (status_http_server.h).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status_http_server.h"

namespace corvano {

inline constexpr const char* kStatusPortKey = "StatusPort";
inline constexpr const char* kStatusBindAddressKey = "StatusBindAddress";
inline constexpr const char* kStatusHostNamesKey = "StatusHostNames";
inline constexpr const char* kDefaultStatusBindAddress = "127.0.0.1";

struct StatusEndpointSettings {
    std::optional<uint16_t> port;  // empty: the endpoint stays off
    std::string bindAddress = kDefaultStatusBindAddress;
    // Host names a request may give the endpoint besides its address and
    // localhost (a scrape by name).
    std::vector<std::string> hostNames;
    // Why the endpoint stays off although a port was given ("" when none).
    std::string problem;
};

// "StatusPort", "StatusBindAddress" and "StatusHostNames" (comma-separated)
// of `section` in `ini`. A port that is not a number from 1 to 65535, that
// equals `commandPort`, an address that is not a numeric IPv4 or IPv6
// address, or a host name of other than letters, digits, "-" and "." leaves
// the endpoint off with `problem` set.
StatusEndpointSettings ReadStatusEndpointSettings(const std::filesystem::path& ini, const char* section,
                                                  uint16_t commandPort);

class StatusEndpoint {
public:
    struct Content {
        std::function<std::string()> metrics;  // Prometheus text
        std::function<std::string()> status;   // JSON
        std::string page;                      // HTML
    };
    // Listens at once; throws std::runtime_error saying where when it cannot.
    StatusEndpoint(const std::string& bindAddress, uint16_t port, Content content,
                   std::vector<std::string> hostNames = {});
    ~StatusEndpoint();
    StatusEndpoint(const StatusEndpoint&) = delete;
    StatusEndpoint& operator=(const StatusEndpoint&) = delete;

    uint16_t Port() const { return port_; }
    // "http://ADDRESS:PORT/" ([ADDRESS] for IPv6).
    std::string Url() const;

    // The most descriptors the endpoint can ever hold.
    std::size_t MaxDescriptors() const { return server_->MaxDescriptors(); }

private:
    std::string address_;
    uint16_t port_;
    std::unique_ptr<StatusHttpServer> server_;
};

// Starts the endpoint the settings ask for. Problems (bad settings, a port in
// use) are reported on stderr, in the daily log and the event log; the
// service then runs without its status endpoint. Null when off.
std::unique_ptr<StatusEndpoint> StartStatusEndpoint(const StatusEndpointSettings& settings,
                                                    StatusEndpoint::Content content, bool logSwitch);

}  // namespace corvano
