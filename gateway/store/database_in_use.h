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
#include <string>

#include "gateway/store/fb_attachment.h"

namespace corvano {

// Throws std::runtime_error naming the other gateway (address, process id,
// program, since when) when one is attached to `database` already.
void CheckDatabaseNotInUse(FbAttachment& att, const std::string& database);

}  // namespace corvano
