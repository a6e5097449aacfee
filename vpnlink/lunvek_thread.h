#pragma once
// The connection handler of the VPN service: the TEST, CONNECT and STOP
// commands on the service's TCP port, and the process-wide count of the VPN
// connections clients have asked for. The bridge is loaded by the CONNECT
// that finds the count at 0 and unloaded by the STOP that brings it back to 0.
//
// The handler has no thread of its own: its commands run on the TCP server's
// connection threads, one command at a time per connection, any number of
// connections at once.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "common/command_codes.h"
#include "common/frame.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "platform/tcp_server.h"

namespace corvano {

inline constexpr const char* kLunvekLogPrefix = "Lunvek";
// The longest CONNECT text served: a user name and a password in their small
// document. A longer one is answered status 1 at once, before it is parsed,
// so that nothing of it is kept through the connect and the VPN wait.
inline constexpr std::size_t kMaxConnectText = 8 * 1024;
// The memory Lunvek's connections together may hold for frames being read.
// Its commands are far below the 64 KiB every frame reads without a share, so
// only frames no client of it sends (a CONNECT of megabytes) meet this budget,
// which keeps them to a few at a time.
inline constexpr std::size_t kLunvekFrameMemoryBudget = 16u * 1024u * 1024u;
// The failure text of a CONNECT whose bridge a STOP unloaded while it waited
// for the VPN to come up.
inline constexpr const char* kVpnStoppedDuringConnect =
    "VPN chiusa da un comando STOP durante l'attesa della connessione";
// The failure text of a CONNECT whose wait for the VPN the service's stop
// ended (the stop closes the connection, so it is seldom delivered).
inline constexpr const char* kServiceStoppedDuringConnect =
    "Servizio in arresto durante l'attesa della connessione VPN";

// Connections requested and not yet released. Changed only under
// g_CountConnectionsLock, which also covers the loading and unloading of the
// bridge, so that a load and the count that justifies it are one step.
extern Mutex g_CountConnectionsLock;
extern int32_t g_CountConnections GUARDED_BY(g_CountConnectionsLock);
// g_CountConnections read under its lock.
int32_t CountConnections();

class TLunvekThread {
public:
    // Fixes the process-wide formats; takes the server's port (throws when it
    // cannot, before any file is touched); with a non-empty log switch value
    // starts the daily log "Lunvek" + date + ".log", keeping a file of the
    // same day as "Lunvek" + date + "_HHMMSS.log" (a log that cannot be
    // started leaves logging off); installs the command handler on `server`
    // and activates it.
    TLunvekThread(std::string_view logSwitchValue, TcpServer& server);
    // Stops the server (its connection threads use this object) and closes
    // the daily log. The count and the bridge are left as they are.
    ~TLunvekThread();
    TLunvekThread(const TLunvekThread&) = delete;
    TLunvekThread& operator=(const TLunvekThread&) = delete;

    bool LogSwitch() const { return m_log; }
    // Recorded by the service's pause and continue; commands are served either way.
    bool Paused() const { return m_paused.load(); }
    void SetPaused(bool paused) { m_paused = paused; }

    // The per-connection handler: one receive turn, one command. An error while
    // handling the command is logged and ends that connection, without a reply.
    void IdTCPServer1Execute(TcpConnection& connection);

    // Counts one connection (loading the bridge for the first), connects the
    // VPN and, when the bridge said 1, waits for it to report itself up.
    // Returns the VPN status code (1 when up); otherwise errore gets its text.
    int32_t StartThreadCisco(std::string_view utente, std::string_view password, std::string& errore);
    // Brings the VPN down and releases one connection; the last one unloads
    // the bridge. With the count already at 0 the count stays 0.
    void StopThreadCisco();

private:
    void Log(std::string_view message) const;
    void CommandTest(TcpConnection& connection, const TCommandRecordFull& request);
    void CommandConnect(TcpConnection& connection, const TCommandRecordFull& request);
    void CommandStop(TcpConnection& connection, const TCommandRecordFull& request);

    bool m_log = false;
    std::atomic<bool> m_paused{false};
    // Set when the service stops, before the server joins its connection
    // threads: a CONNECT waiting for the VPN to come up gives up at once.
    std::atomic<bool> m_stopping{false};
    TcpServer& m_server;
};

}  // namespace corvano
