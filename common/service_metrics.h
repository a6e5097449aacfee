#pragma once
// What both services count about their command port: frames read (by
// command byte), frames that could not be read, connections refused by the
// allow list, and when the process started. Updated without a lock.
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/metrics.h"

namespace corvano {

class JsonObject;

// When this process started: taken while the program is loaded, before
// main runs, not at the first frame or scrape.
std::chrono::system_clock::time_point ProcessStartTime();

struct ServiceMetrics {
    std::array<Counter, 256> framesRead;  // by command byte, unknown ones included
    Counter framesUnreadable;             // bad length line, short body, time-out mid-frame
    Counter connectionsRefused;           // peers not on the allow list
    Counter connectionsShed;              // closed at once: a connection cap reached, or no thread for it
    std::chrono::system_clock::time_point startTime = ProcessStartTime();
};

ServiceMetrics& ProcessServiceMetrics();

// The command names of a frame protocol, indexed by command byte.
struct CommandName {
    uint8_t code;
    std::string_view name;
};

// corvano_frames_read_total{command}, corvano_frames_refused_total{reason},
// corvano_connections_open, corvano_connections_refused_total,
// corvano_connections_shed_total,
// corvano_start_time_seconds and corvano_build_info{program,version}.
void WriteServiceMetrics(PrometheusText& out, std::span<const CommandName> commands, std::size_t openConnections,
                         std::string_view program, std::string_view version);
// The same facts as fields of a status object.
void WriteServiceStatus(JsonObject& out, std::span<const CommandName> commands, std::size_t openConnections,
                        std::string_view program, std::string_view version);

// Seconds since the epoch.
double UnixSeconds(std::chrono::system_clock::time_point t);

}  // namespace corvano
