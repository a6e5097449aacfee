/*
 * Reads the status endpoint's ini settings and checks them. It builds a StatusEndpoint whose three
 * routes wrap the caller's metrics and status callbacks and the fixed page, each reply marked
 * no-store. The constructor creates the StatusHttpServer that serves them. StartStatusEndpoint
 * turns bad settings or a failure to listen into a report and a null result, so the service keeps
 * running without the page.
 */
#include "common/status_endpoint.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "common/daily_log.h"
#include "common/descriptor_budget.h"
#include "common/installation_settings.h"
#include "common/metrics.h"
#include "common/value_helpers.h"
#include "platform/event_log.h"

namespace corvano {
namespace {

bool IsNumericAddress(const std::string& address) {
    unsigned char buf[16];
    // inet_pton accepts only numeric forms, so a name such as "localhost" fails; 16 bytes hold an
    // IPv6 address.
    return inet_pton(AF_INET, address.c_str(), buf) == 1 || inet_pton(AF_INET6, address.c_str(), buf) == 1;
}

// The page only talks to the endpoint it came from and loads nothing else.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; img-src data:";

// A name as StatusHostNames may give it: letters, digits, "-" and ".".
bool IsHostName(const std::string& name) {
    // An empty entry fails, so "a,,b" or a trailing comma in StatusHostNames leaves the endpoint
    // off.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.';
    });
}

// The descriptor budget assumes the default connection cap plus three more descriptors; changing
// one without the other stops the build.
static_assert(StatusHttpLimits{}.connections + 3 == kStatusEndpointDescriptors,
              "the descriptor budget counts what the status endpoint may hold");

}  // namespace

StatusEndpointSettings ReadStatusEndpointSettings(const std::filesystem::path& ini, const char* section,
                                                  uint16_t commandPort) {
    StatusEndpointSettings s;
    const std::string port = Trim(ReadIniString(ini, section, kStatusPortKey, ""));
    // Without a port the endpoint stays off with no problem to report, and the other keys are not
    // read.
    if (port.empty()) return s;
    const std::string address = Trim(ReadIniString(ini, section, kStatusBindAddressKey, ""));
    if (!address.empty()) s.bindAddress = address;
    const std::string names = Trim(ReadIniString(ini, section, kStatusHostNamesKey, ""));
    // Splits at commas and trims each piece: "a, b" gives {"a","b"}. Because start may equal the
    // size, a trailing comma adds an empty last piece, which IsHostName later rejects.
    for (std::size_t start = 0; !names.empty() && start <= names.size();) {
        const std::size_t comma = std::min(names.find(',', start), names.size());
        s.hostNames.push_back(Trim(names.substr(start, comma - start)));
        start = comma + 1;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    const std::string where = ini.filename().string() + " [" + section + "] ";
    // The whole text must be the number, so "80x" or "+80" fails. Checks run in order and only the
    // first failing one is reported. The port is set only when all of them pass.
    if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
        s.problem = where + kStatusPortKey + "=" + port + " is not a port number from 1 to 65535";
    } else if (value == commandPort) {
        s.problem = where + kStatusPortKey + "=" + port + " is the command port; the status page needs a port of its own";
    } else if (!IsNumericAddress(s.bindAddress)) {
        s.problem = where + kStatusBindAddressKey + "=" + s.bindAddress + " is not a numeric IPv4 or IPv6 address";
    } else if (!std::all_of(s.hostNames.begin(), s.hostNames.end(), IsHostName)) {
        s.problem =
            where + kStatusHostNamesKey + "=" + names + " holds a name of other than letters, digits, '-' and '.'";
    } else {
        s.port = static_cast<uint16_t>(value);
    }
    return s;
}

StatusEndpoint::StatusEndpoint(const std::string& bindAddress, uint16_t port, Content content,
                               std::vector<std::string> hostNames)
    : address_(bindAddress), port_(port) {
    // The two callbacks are moved out of content before content.page is moved below. Each lambda
    // captures its own copy, so each route holds its callback.
    auto metrics = std::move(content.metrics);
    auto status = std::move(content.status);
    const std::pair<std::string, std::string> noStore{"Cache-Control", "no-store"};
    std::map<std::string, StatusHttpServer::Handler> routes;
    routes["/metrics"] = [metrics, noStore] {
        return StatusHttpReply{std::string(PrometheusText::kContentType), metrics(), {noStore}};
    };
    routes["/status"] = [status, noStore] {
        return StatusHttpReply{"application/json; charset=utf-8", status(), {noStore}};
    };
    // Only the HTML page gets a Content-Security-Policy; the other two routes serve data.
    routes["/"] = [page = std::move(content.page), noStore] {
        return StatusHttpReply{"text/html; charset=utf-8", page, {noStore, {"Content-Security-Policy", kPagePolicy}}};
    };
    try {
        server_ = std::make_unique<StatusHttpServer>(bindAddress, port, std::move(routes), StatusHttpLimits{},
                                                     std::move(hostNames));
    } catch (const std::exception& e) {
        // The server's own message is kept inside the text that names the URL which could not be
        // bound.
        throw std::runtime_error("the status page cannot listen on " + Url() +
                                 " (port in use, or the address is not one of this machine: " + e.what() + ")");
    }
}

// Stopping closes the port and every connection at once; no client is waited for.
StatusEndpoint::~StatusEndpoint() = default;

std::string StatusEndpoint::Url() const {
    const bool v6 = address_.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_) + "/";
}

std::unique_ptr<StatusEndpoint> StartStatusEndpoint(const StatusEndpointSettings& settings,
                                                    StatusEndpoint::Content content, bool logSwitch) {
    const auto report = [&](const std::string& message) {
        std::cerr << message << std::endl;
        ReportToDailyAndEventLog(logSwitch, message);
    };
    // Checked before port because ReadStatusEndpointSettings leaves port empty whenever it sets
    // problem.
    if (!settings.problem.empty()) {
        report("Status page off: " + settings.problem);
        return nullptr;
    }
    // No problem and no port means the endpoint was not asked for, so nothing is reported.
    if (!settings.port) return nullptr;
    try {
        auto endpoint =
            std::make_unique<StatusEndpoint>(settings.bindAddress, *settings.port, std::move(content), settings.hostNames);
        const std::string message = "Status page on " + endpoint->Url();
        std::cout << message << std::endl;
        EventLogInfo(EventLogIdent(), message);
        try {
            // A failure to write the daily log is swallowed here, so it cannot reach the catch
            // below and discard an endpoint that is already listening.
            WriteDailyLog(logSwitch, message);
        } catch (...) {
        }
        return endpoint;
    } catch (const std::exception& e) {
        // An exception after the endpoint was built destroys it on the way out, closing its port,
        // so a null result never leaves anything listening.
        report(std::string("Status page off: ") + e.what());
        return nullptr;
    }
}

}  // namespace corvano
