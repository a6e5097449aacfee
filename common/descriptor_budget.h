#pragma once
// The process's descriptors, shared by a service's command port, its status
// endpoint and everything else it opens (database, logs, registry calls, the
// bridge). The command port holds at most its connection cap and the status
// endpoint at most its own fixed number (StatusHttpServer::MaxDescriptors), so
// neither can take the other's: the start raises the soft limit of open
// descriptors to cover both caps plus a reserve, up to the hard limit.
#include <cstddef>
#include <string>

namespace corvano {

// Descriptors kept for everything but the two ports.
inline constexpr std::size_t kDescriptorReserve = 256;
// What the status endpoint may hold at most (its connections, listener and
// wake-up pipe), whether it is on or not.
inline constexpr std::size_t kStatusEndpointDescriptors = 19;

struct DescriptorBudget {
    std::size_t wanted = 0;  // both caps and the reserve
    std::size_t limit = 0;   // the soft limit afterwards
    bool enough = false;
    // Empty when enough; otherwise what is short, for the logs.
    std::string problem;
};

// Raises the soft limit to what `commandConnections` needs (see above), never
// lowering it and never above the hard limit.
DescriptorBudget EnsureDescriptorBudget(std::size_t commandConnections);

}  // namespace corvano
