/*
 * Reads a service's per-client connection cap and frame read time-out from one ini section into a
 * ConnectionLimits, and applies them in a separate step. When a value is present but unusable, the
 * reader keeps the default and records a problem text for it. ApplyConnectionLimits sends every
 * recorded problem to the event log, then hands both values to the server and the frame reader.
 */
#include "common/connection_limits.h"

#include "common/frame.h"
#include "common/installation_settings.h"
#include "common/value_helpers.h"
#include "platform/event_log.h"

namespace corvano {

ConnectionLimits ReadConnectionLimits(const std::filesystem::path& iniFile, std::string_view section) {
    ConnectionLimits limits;
    // Starts from the frame reader's own default rather than the struct's initializer, so the
    // problem text below quotes the time-out actually kept.
    limits.readTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(kDefaultFrameReadTimeout);
    const std::string file = iniFile.filename().string();

    const std::string perClient = Trim(ReadIniString(iniFile, section, kMaxConnectionsPerClientKey, ""));
    int32_t value = 0;
    // An absent or blank key is no problem and keeps the default; only text that is present but
    // not a whole number of zero or more is reported.
    if (!perClient.empty()) {
        if (TryStrToInt(perClient, value) && value >= 0)
            limits.perClient = static_cast<std::size_t>(value);
        else
            limits.problems.push_back(std::string(kMaxConnectionsPerClientKey) + " in " + file +
                                      " non è un numero: vale la sola quota equa per indirizzo");
    }
    const std::string timeout = Trim(ReadIniString(iniFile, section, kReadTimeoutKey, ""));
    if (!timeout.empty()) {
        // Zero or a negative number is refused like text. For example, "0" keeps the default and
        // is reported, while "90" becomes 90000 ms.
        if (TryStrToInt(timeout, value) && value > 0)
            limits.readTimeout = std::chrono::seconds(value);
        else
            limits.problems.push_back(std::string(kReadTimeoutKey) + " in " + file +
                                      " non è un numero di secondi: valgono " +
                                      std::to_string(limits.readTimeout.count() / 1000) + " secondi");
    }
    return limits;
}

void ApplyConnectionLimits(TcpServer& server, const ConnectionLimits& limits) {
    for (const std::string& problem : limits.problems) EventLogError(EventLogIdent(), problem);
    server.SetMaxConnectionsPerAddress(limits.perClient);
    SetFrameReadTimeout(limits.readTimeout);
}

}  // namespace corvano
