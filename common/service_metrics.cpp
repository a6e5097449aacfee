/*
 * Holds the process-wide ServiceMetrics counters. Together with a table of command names and the
 * caller's count of open connections, it writes them either as Prometheus samples or as JSON
 * status fields. Both writers read the counters with relaxed loads, so one output is not a single
 * atomic picture. Frames of command bytes absent from the table appear only in the unknown_command
 * sum.
 */
#include "common/service_metrics.h"

#include "common/json_text.h"

namespace corvano {

std::chrono::system_clock::time_point ProcessStartTime() {
    // A function-local static: the first call fixes the time, and every later call returns that
    // same value.
    static const auto start = std::chrono::system_clock::now();
    return start;
}

namespace {
// Read once while the program is loaded, so the time is the start's.
[[maybe_unused]] const auto g_startTakenAtLoad = ProcessStartTime();
}  // namespace

ServiceMetrics& ProcessServiceMetrics() {
    // Created on first use and shared by every thread; its counters are atomics, so updates take
    // no lock.
    static ServiceMetrics metrics;
    return metrics;
}

double UnixSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

namespace {

// A linear scan of the table; a code listed more than once still counts as known.
bool Known(std::span<const CommandName> commands, std::size_t code) {
    for (const CommandName& c : commands)
        if (c.code == code) return true;
    return false;
}

uint64_t UnknownCommandFrames(std::span<const CommandName> commands) {
    const ServiceMetrics& m = ProcessServiceMetrics();
    uint64_t n = 0;
    // Every one of the 256 command bytes not in the table adds its frames, so a byte's frames show
    // either under its name or in this sum, never both.
    for (std::size_t code = 0; code < m.framesRead.size(); ++code)
        if (!Known(commands, code)) n += m.framesRead[code].Value();
    return n;
}

}  // namespace

void WriteServiceMetrics(PrometheusText& out, std::span<const CommandName> commands, std::size_t openConnections,
                         std::string_view program, std::string_view version) {
    const ServiceMetrics& m = ProcessServiceMetrics();
    out.Family("corvano_frames_read_total", "counter", "Command frames read, by command.");
    for (const CommandName& c : commands)
        out.Sample("corvano_frames_read_total", {{"command", std::string(c.name)}},
                   static_cast<double>(m.framesRead[c.code].Value()));
    out.Family("corvano_frames_refused_total", "counter",
               "Frames not served: unreadable (bad length, short body, time-out) or of an unknown command.");
    out.Sample("corvano_frames_refused_total", {{"reason", "unreadable"}},
               static_cast<double>(m.framesUnreadable.Value()));
    out.Sample("corvano_frames_refused_total", {{"reason", "unknown_command"}},
               static_cast<double>(UnknownCommandFrames(commands)));
    out.Family("corvano_connections_open", "gauge", "Client connections open on the command port.");
    out.Sample("corvano_connections_open", static_cast<double>(openConnections));
    out.Family("corvano_connections_refused_total", "counter", "Connections refused by the client allow list.");
    out.Sample("corvano_connections_refused_total", static_cast<double>(m.connectionsRefused.Value()));
    out.Family("corvano_connections_shed_total", "counter",
               "Connections closed at once: the cap of open connections, or the address's share of it, "
               "was reached, or no thread could be started for them.");
    out.Sample("corvano_connections_shed_total", static_cast<double>(m.connectionsShed.Value()));
    out.Family("corvano_start_time_seconds", "gauge", "Start time of the process, seconds since the epoch.");
    // startTime was copied from ProcessStartTime when the metrics object was built, and it keeps
    // its fraction of a second here.
    out.Sample("corvano_start_time_seconds", UnixSeconds(m.startTime));
    out.Family("corvano_build_info", "gauge", "Always 1; the labels name the program and its version.");
    out.Sample("corvano_build_info", {{"program", std::string(program)}, {"version", std::string(version)}}, 1);
}

void WriteServiceStatus(JsonObject& out, std::span<const CommandName> commands, std::size_t openConnections,
                        std::string_view program, std::string_view version) {
    const ServiceMetrics& m = ProcessServiceMetrics();
    JsonObject frames;
    // frames_read is built as its own object and inserted by Field as finished JSON text.
    for (const CommandName& c : commands) frames.Number(c.name, static_cast<long long>(m.framesRead[c.code].Value()));
    const auto now = std::chrono::system_clock::now();
    out.Text("program", program)
        .Text("version", version)
        .Number("start_time", static_cast<long long>(UnixSeconds(m.startTime)))
        .Number("uptime_seconds",
                std::chrono::duration_cast<std::chrono::seconds>(now - m.startTime).count())
        .Number("connections_open", static_cast<long long>(openConnections))
        .Number("connections_refused", static_cast<long long>(m.connectionsRefused.Value()))
        .Number("connections_shed", static_cast<long long>(m.connectionsShed.Value()))
        .Field("frames_read", frames.str())
        .Field("frames_refused", JsonObject()
                                     .Number("unreadable", static_cast<long long>(m.framesUnreadable.Value()))
                                     .Number("unknown_command", static_cast<long long>(UnknownCommandFrames(commands)))
                                     .str());
}

}  // namespace corvano
