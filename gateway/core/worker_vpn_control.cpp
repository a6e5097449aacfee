// The worker's VPN control: bring the VPN up for a search, and down when idle.
#include "common/daily_log.h"
#include "common/lib_vpn_corvano.h"
#include "common/vpn_wait.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/core/status_hooks.h"
#include "platform/liveness.h"

namespace corvano {

void TMyServiceThread2::StartThreadCisco3(const std::string& connectionName, const std::string& user,
                                          const std::string& password, const std::string& extra,
                                          TRisultatoVrexWs& result) {
    StatusVpnConnect report(result);
    // A bridge connect, and the wait for the VPN after it, may keep the
    // worker silent for long: bounded, so the watchdog lets it be.
    const BoundedStep step(kBridgeConnectBound + GetVpnWaitTimings().total);
    // A load failure is not examined here: the calls below then report it.
    load_vpnCiscoCorvano();
    Log("StartThreadCisco3 : ConnectVpnCiscoWithTestHttps");
    if (GetStatoVpn() == 1) {
        Log("StartThreadCisco3 : La DLL ha restituito lo stato di connessione Vpn = 1, ossia è effettivamente "
            "connesso.");
        result.Successo = true;
        return;
    }
    const int status = ConnectVpnCiscoWithTestHttps(connectionName, user, password, extra, 3, 0, 1) & 0xFF;
    if (status != 1) {
        Log("StartThreadCisco3 : Dopo di ConnectVpnCiscoWithTestHttps ERRORE");
        result.SetError(status, DescrizioneStatoVpn(status));
        return;
    }
    Log("StartThreadCisco3 : Dopo di ConnectVpnCiscoWithTestHttps OK");
    result.Successo = true;
    // A VPN that never reports itself up still counts as a success: the
    // search then meets the registry's own error. A stop of the service ends
    // the wait at once; the search then stays pending for the next start.
    if (!WaitForVpnConnection("StartThreadCisco3 : ", m_log, [this] { return !Terminated(); }) && Terminated())
        Log("StartThreadCisco3 : attesa della connessione VPN interrotta per l'arresto del servizio");
}

void TMyServiceThread2::StopThreadCisco3() {
    std::size_t fast = 0, slow = 0;
    {
        QueueLock lock(LstThreadConnectionInputFast);
        fast = LstThreadConnectionInputFast.Count();
    }
    Log("StopThreadCisco3 - LstThreadConnectionInputFast : " + std::to_string(fast));
    {
        QueueLock lock(LstThreadConnectionInputSlow);
        slow = LstThreadConnectionInputSlow.Count();
    }
    Log("StopThreadCisco3 - LstThreadConnectionInputSlow : " + std::to_string(slow));
    Log("Sono in stopthreadCisco3");
    Log("Prima di DisconnectVpnCisco");
    // A bridge's disconnect is bounded as its connect is.
    const BoundedStep step(kBridgeConnectBound);
    DisconnectVpnCisco();
    Log("Prima di unload_vpnCiscoCorvano");
    unload_vpnCiscoCorvano();
    Log("Dopo unload_vpnCiscoCorvano");
    StatusVpnDown();
}

}  // namespace corvano
