/*
 * Sets up and tears down the Lunvek service. ServiceStart reads the switches, configures the TCP
 * server, creates the handler, whose constructor claims the port and activates the server, and
 * then starts the status endpoint. ServiceStop takes these down in reverse order. Pause and
 * continue only flip a flag on the handler.
 */
#include "vpnlink/service_lunvek.h"

#include "common/client_allow_list.h"
#include "common/connection_events.h"
#include "common/connection_limits.h"
#include "common/daily_log.h"
#include "common/descriptor_budget.h"
#include "common/installation_settings.h"
#include "common/service_switches.h"
#include "platform/event_log.h"
#include "platform/executable_dir.h"
#include "vpnlink/lunvek_metrics.h"

#ifndef CORVANO_VERSION
#define CORVANO_VERSION "unknown"
#endif

namespace corvano {

LunvekSwitches ReadLunvekSwitches(const std::vector<std::string>& args) {
    LunvekSwitches switches;
    // Each argument examined is sent to the event log before it is parsed. A later switch of the
    // same name overrides an earlier one: "/p:1600 /p:1700" gives 1700.
    for (std::size_t i = 0; i < args.size() && i < kLunvekSwitchArguments; ++i) {
        const std::string& arg = args[i];
        EventLogInfo(kLunvekEventLogIdent, arg);
        const auto s = SplitSwitch(arg);
        if (!s) continue;
        if (s->name == "/l")
            switches.log = s->value;
        else if (s->name == "/p")
            switches.port = PortFromSwitch(s->value, kDefaultLunvekPort);
    }
    return switches;
}

TServiceLunvek::TServiceLunvek() = default;

// This runs ServiceStop even when it was already called, because resetting an empty unique_ptr
// does nothing.
TServiceLunvek::~TServiceLunvek() { ServiceStop(); }

void TServiceLunvek::ServiceStart(const std::vector<std::string>& args) {
    const LunvekSwitches switches = ReadLunvekSwitches(args);
    IdTCPServer1.SetPort(static_cast<uint16_t>(switches.port));
    // Who may connect: "ClientAmmessi" of [LUNVEK] in the optional "Lunvek.ini"
    // beside the executable (empty or absent: everyone).
    ApplyClientAllowList(IdTCPServer1,
                         ClientAllowList::Parse(ReadIniString(ExecutableDir() / "Lunvek.ini", "LUNVEK",
                                                              kAllowedClientsKey, "")));
    // The allow list, limits, budget and event logging must be set before the handler is created,
    // because its constructor activates the server.
    ApplyConnectionLimits(IdTCPServer1, ReadConnectionLimits(ExecutableDir() / "Lunvek.ini", "LUNVEK"));
    SetFrameMemoryBudget(kLunvekFrameMemoryBudget);
    LogConnectionEvents(IdTCPServer1, !switches.log.empty());
    const DescriptorBudget descriptors = EnsureDescriptorBudget(TcpServer::kDefaultMaxConnections);
    m_handler = std::make_unique<TLunvekThread>(switches.log, IdTCPServer1);
    // Reported only after the handler exists, so the problem reaches its daily log if one was
    // started.
    if (!descriptors.enough) ReportToDailyAndEventLog(m_handler->LogSwitch(), descriptors.problem);
    m_status = StartStatusEndpoint(ReadStatusEndpointSettings(ExecutableDir() / "Lunvek.ini", "LUNVEK",
                                                              IdTCPServer1.Port()),
                                   LunvekStatusContent(IdTCPServer1, CORVANO_VERSION), m_handler->LogSwitch());
}

std::string TServiceLunvek::StatusLine() { return LunvekHealth().Summary(); }

void TServiceLunvek::ServiceStop() {
    m_status.reset();
    // The handler stops the server before it goes, so no connection thread
    // is left running on a freed handler.
    m_handler.reset();
    // This stops the server even when no handler exists, for example when ServiceStart threw
    // first.
    IdTCPServer1.Stop();
}

// Commands keep being served while paused; only the handler's flag changes.
void TServiceLunvek::ServicePause() {
    if (m_handler) m_handler->SetPaused(true);
    EventLogInfo(kLunvekEventLogIdent, "Paused");
}

void TServiceLunvek::ServiceContinue() {
    if (m_handler) m_handler->SetPaused(false);
    EventLogInfo(kLunvekEventLogIdent, "Continued");
}

std::string TServiceLunvek::ImagePath() { return ExecutablePath().string() + " /p:1525"; }

}  // namespace corvano
