#pragma once
// vrexctl status: the gateway's "/status" document, fetched over HTTP and
// shown as indented "name: value" lines (times as local dates), or as served.
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace corvano::vrexctl {

// Thrown for a document that is not valid JSON.
struct JsonSyntaxError {
    std::string message;
};

// Writes `json` readably to `out`; throws JsonSyntaxError.
void PrintStatusReadably(std::ostream& out, std::string_view json);

struct StatusFetch {
    int exitCode = 0;       // 0, or 2 no connection, 5 a bad answer
    std::string body;       // the JSON when exitCode is 0
    std::string error;      // the message otherwise
};
StatusFetch FetchStatus(const std::string& host, uint16_t port, std::chrono::seconds timeout);

}  // namespace corvano::vrexctl
