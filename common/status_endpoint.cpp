#include "common/status_endpoint.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>

#include <httplib.h>

#include "common/daily_log.h"
#include "common/installation_settings.h"
#include "common/metrics.h"
#include "common/value_helpers.h"
#include "platform/event_log.h"

namespace corvano {
namespace {

bool IsNumericAddress(const std::string& address) {
    unsigned char buf[16];
    return inet_pton(AF_INET, address.c_str(), buf) == 1 || inet_pton(AF_INET6, address.c_str(), buf) == 1;
}

// The page only talks to the endpoint it came from and loads nothing else.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; img-src data:";

}  // namespace

StatusEndpointSettings ReadStatusEndpointSettings(const std::filesystem::path& ini, const char* section,
                                                  uint16_t commandPort) {
    StatusEndpointSettings s;
    const std::string port = Trim(ReadIniString(ini, section, kStatusPortKey, ""));
    if (port.empty()) return s;
    const std::string address = Trim(ReadIniString(ini, section, kStatusBindAddressKey, ""));
    if (!address.empty()) s.bindAddress = address;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    const std::string where = ini.filename().string() + " [" + section + "] ";
    if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
        s.problem = where + kStatusPortKey + "=" + port + " is not a port number from 1 to 65535";
    } else if (value == commandPort) {
        s.problem = where + kStatusPortKey + "=" + port + " is the command port; the status page needs a port of its own";
    } else if (!IsNumericAddress(s.bindAddress)) {
        s.problem = where + kStatusBindAddressKey + "=" + s.bindAddress + " is not a numeric IPv4 or IPv6 address";
    } else {
        s.port = static_cast<uint16_t>(value);
    }
    return s;
}

StatusEndpoint::StatusEndpoint(const std::string& bindAddress, uint16_t port, Content content)
    : server_(std::make_unique<httplib::Server>()), address_(bindAddress), port_(port) {
    // Scrapes and page refreshes are few: two threads serve them.
    server_->new_task_queue = [] { return new httplib::ThreadPool(2); };
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    // Only SO_REUSEADDR (httplib's default adds SO_REUSEPORT, with which a
    // second process could bind the same port and take half the scrapes).
    server_->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto metrics = std::move(content.metrics);
    auto status = std::move(content.status);
    server_->Get("/metrics", [metrics](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(metrics(), std::string(PrometheusText::kContentType).c_str());
    });
    server_->Get("/status", [status](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(status(), "application/json; charset=utf-8");
    });
    server_->Get("/", [page = std::move(content.page)](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy", kPagePolicy);
        res.set_content(page, "text/html; charset=utf-8");
    });
    if (!server_->bind_to_port(bindAddress.c_str(), port)) {
        throw std::runtime_error("the status page cannot listen on " + Url() +
                                 " (port in use, or the address is not one of this machine)");
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, ended] {
        server_->listen_after_bind();
        *ended = true;
    });
    // Until the loop runs, stop() would be lost and the destructor would wait for ever.
    while (!server_->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StatusEndpoint::~StatusEndpoint() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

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
    if (!settings.problem.empty()) {
        report("Status page off: " + settings.problem);
        return nullptr;
    }
    if (!settings.port) return nullptr;
    try {
        auto endpoint = std::make_unique<StatusEndpoint>(settings.bindAddress, *settings.port, std::move(content));
        const std::string message = "Status page on " + endpoint->Url();
        std::cout << message << std::endl;
        EventLogInfo(EventLogIdent(), message);
        try {
            WriteDailyLog(logSwitch, message);
        } catch (...) {
        }
        return endpoint;
    } catch (const std::exception& e) {
        report(std::string("Status page off: ") + e.what());
        return nullptr;
    }
}

}  // namespace corvano
