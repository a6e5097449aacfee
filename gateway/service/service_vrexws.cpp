#include "gateway/service/service_vrexws.h"

#include <algorithm>

#include "common/client_allow_list.h"
#include "common/connection_events.h"
#include "common/connection_limits.h"
#include "common/daily_log.h"
#include "common/descriptor_budget.h"
#include "common/installation_settings.h"
#include "common/service_switches.h"
#include "common/value_helpers.h"
#include "gateway/contracts/registry_namespaces.h"
#include "gateway/contracts/type_registry.h"
#include "gateway/core/attempts.h"
#include "gateway/core/gateway_health.h"
#include "gateway/core/status_report.h"
#include "gateway/store/database_backup.h"
#include "gateway/store/request_store.h"
#include "gateway/registry/search_operations.h"
#include "platform/event_log.h"
#include "platform/executable_dir.h"

#ifndef CORVANO_VERSION
#define CORVANO_VERSION "unknown"
#endif

namespace corvano {

GatewaySwitches ReadGatewaySwitches(const std::vector<std::string>& args) {
    GatewaySwitches switches;
    for (std::size_t i = 0; i < args.size() && i < 6; ++i) {
        const std::string& arg = args[i];
        if (!arg.empty()) EventLogInfo(kServiceVrexWsName, arg);
        const auto s = SplitSwitch(arg);
        if (!s) continue;
        if (s->name == "/l") {
            switches.log = s->value;
        } else if (s->name == "/p") {
            switches.port = PortFromSwitch(s->value, kDefaultGatewayPort);
        } else if (s->name == "/t") {
            int32_t t = 0;
            switches.attempts = TryStrToInt(s->value, t) ? t : kDefaultMaxAttempts;
        }
    }
    return switches;
}

TServiceVrexWs::TServiceVrexWs() = default;

TServiceVrexWs::~TServiceVrexWs() { ServiceStop(); }

void TServiceVrexWs::ServiceStart(const std::vector<std::string>& args) {
    ImpostaFormatiProcesso();
    const GatewaySwitches switches = ReadGatewaySwitches(args);
    m_log = !switches.log.empty();
    IdTCPServer1.SetPort(static_cast<uint16_t>(switches.port));
    g_maxAttempts = switches.attempts;

    // The cryptographic and translation libraries are only loaded and kept
    // until stop; nothing of them is called. A library that is missing is ignored.
    std::string sslDir = LeggiImpostazioneInstallazione("\\conf\\Email", "SSLPathFile", ".\\NewSSL");
    // The value keeps its historical form with backslashes (".\\NewSSL"):
    // they separate directories here as "/" does.
    std::replace(sslDir.begin(), sslDir.end(), '\\', '/');
    std::filesystem::path dir(sslDir);
    if (dir.is_relative()) dir = ExecutableDir() / dir;
    m_libeay32 = DynamicLibrary((dir / "libeay32.dll").string());
    m_ssleay32 = DynamicLibrary((dir / "ssleay32.dll").string());
    m_translate = DynamicLibrary("GoogleTranslate.dll");

    // The registry's namespaces ([NamespaceRegistro] of the ini, defaults
    // otherwise) and the contract tables, built once before any call.
    contracts::SetRegistryNamespaces(
        contracts::LoadRegistryNamespaces((ExecutableDir() / "VrexWsService.ini").string()));
    contracts::InitializeContractTables();

    // Who may connect: "ClientAmmessi" of [VREX] (empty or absent: everyone).
    ApplyClientAllowList(IdTCPServer1,
                         ClientAllowList::Parse(ReadIniString(ExecutableDir() / "VrexWsService.ini", "VREX",
                                                              kAllowedClientsKey, "")));
    // What one client may hold: connections per address, time per frame.
    ApplyConnectionLimits(IdTCPServer1, ReadConnectionLimits(ExecutableDir() / "VrexWsService.ini", "VREX"));
    LogConnectionEvents(IdTCPServer1, !switches.log.empty());

    const DescriptorBudget descriptors = EnsureDescriptorBudget(TcpServer::kDefaultMaxConnections);
    m_worker = std::make_unique<TMyServiceThread2>(switches.log, IdTCPServer1, CreateSearchOperations);
    if (!descriptors.enough) ReportToDailyAndEventLog(m_worker->LogSwitch(), descriptors.problem);
    m_worker->Start();
    m_status = StartStatusEndpoint(ReadStatusEndpointSettings(ExecutableDir() / "VrexWsService.ini", "VREX",
                                                              IdTCPServer1.Port()),
                                   GatewayStatusContent(*m_worker, IdTCPServer1, CORVANO_VERSION), m_worker->LogSwitch());
}

void TServiceVrexWs::ServiceStop() {
    m_status.reset();  // it reads the worker and the server
    m_ssleay32.Free();
    m_libeay32.Free();
    m_translate.Free();
    // The worker hears of the stop first: a read-only registry call in
    // progress is abandoned while the connections close.
    if (m_worker) m_worker->Terminate();
    // Connections are closed and their threads joined before the worker is
    // waited for, so that no connection thread ever uses a worker that is
    // being destroyed.
    IdTCPServer1.Stop();
    if (m_worker) {
        m_worker->WaitFor();
        m_worker.reset();
    }
}

std::string TServiceVrexWs::StatusLine() {
    if (!m_worker) return {};
    const auto now = GatewayMetrics::Clock::now();
    std::string line =
        GatewayHealth(ProcessGatewayMetrics().ReadFacts(now), m_worker->CountsWithNearPurge(), now).Summary();
    const std::string outage = ProcessGatewayMetrics().RegistryOutageText(now);
    if (!outage.empty()) line += "; " + outage;
    return line;
}

void TServiceVrexWs::ServicePause() { EventLogInfo(kServiceVrexWsName, "Paused"); }

void TServiceVrexWs::ServiceContinue() { EventLogInfo(kServiceVrexWsName, "Continued"); }

void TServiceVrexWs::ServiceBackup() {
    if (!m_worker) return;
    try {
        const auto path = BackupRequestDatabase(ReadDatabaseCredentials(false), BackupDirectory(),
                                                std::chrono::system_clock::now());
        const std::string message = "Backup del database completato : " + path.string();
        try {
            WriteDailyLog(m_log, message);
        } catch (...) {
            // The system log line below still reports it.
        }
        EventLogInfo(kServiceVrexWsName, message);
    } catch (const std::exception& e) {
        const std::string message = std::string("Backup del database non riuscito : ") + e.what();
        m_worker->Store().ScriviErrore(message);
        ReportToDailyAndEventLog(m_log, message);
    }
}

std::string TServiceVrexWs::ServiceBeforeInstall() {
    return ReadIniString(ExecutableDir() / "VrexWsService.ini", "VREX", "Depend", "FirebirdServerDefaultInstance");
}

std::string TServiceVrexWs::ImagePath() { return ExecutablePath().string() + " /p:1518"; }

}  // namespace corvano
