#pragma once
// One gateway per server database. The queues of a gateway live in its
// memory as well as in the table: a second gateway on the same Firebird
// server database would take, run and hand out the same searches behind the
// first one's back. (The embedded file cannot be shared at all: the engine
// holds it for one process.) After connecting to a server database the
// gateway therefore looks among the database's attachments for an older one
// made by a program of its own name; when there is one, the connection is
// refused with a message that names it. Of two gateways starting at the same
// moment the one that attached later is refused.
//
// A gateway that was killed (or crashed) leaves its attachment listed until
// the server has noticed the closed connection and let it go; a restart
// right after the crash (systemd's Restart=on-failure) would be refused by
// its own predecessor and run without its database. So when the older
// attachment comes from this machine and its process no longer exists, the
// check waits for the server to drop it (at most `deadHolderWait`) instead of
// refusing at once.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "gateway/store/fb_attachment.h"

namespace corvano {

// The attachment of another gateway, as the server lists it.
struct DatabaseHolder {
    std::string address;  // MON$REMOTE_ADDRESS, as the server saw the client
    std::string pid;
    std::string process;  // the client program's path
    std::string since;
};

// True when `holder` is a process of this machine (a loopback address or one
// of this machine's own) that no longer runs: its process id is free, is an
// ended process its parent has not collected yet, or now belongs to a program
// of another name. A process that exists but cannot be looked at counts as
// running.
bool HolderIsGoneFromThisMachine(const DatabaseHolder& holder);

inline constexpr std::chrono::milliseconds kDeadHolderWait{30000};

// Throws std::runtime_error naming the other gateway (address, process id,
// program, since when) when one is attached to `database` already; waits
// first, as said above, while that one is a gone process of this machine.
// `log` gets a line when the wait starts and when it ends.
void CheckDatabaseNotInUse(FbAttachment& att, const std::string& database,
                           const std::function<void(std::string_view)>& log,
                           std::chrono::milliseconds deadHolderWait = kDeadHolderWait);

}  // namespace corvano
