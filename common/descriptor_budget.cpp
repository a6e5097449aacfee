/*
 * Works out how many descriptors the command connections, the status endpoint, the reserve and the
 * three standard streams need, and raises the soft open-files limit toward that number. The raise
 * is capped by the hard limit. It reports the resulting limit and whether it is enough. For
 * example, 1000 connections need 1000 + 19 + 256 + 3 = 1278.
 */
#include "common/descriptor_budget.h"

#include <sys/resource.h>

#include <algorithm>

namespace corvano {

DescriptorBudget EnsureDescriptorBudget(std::size_t commandConnections) {
    DescriptorBudget budget;
    // stdin, stdout and stderr come first.
    budget.wanted = commandConnections + kStatusEndpointDescriptors + kDescriptorReserve + 3;
    rlimit current{};
    if (::getrlimit(RLIMIT_NOFILE, &current) != 0) {
        budget.problem = "il limite dei descrittori aperti non è leggibile";
        return budget;
    }
    const auto wanted = static_cast<rlim_t>(budget.wanted);
    // An unlimited soft limit is never touched, and a limit already above the need is never
    // lowered.
    if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur < wanted) {
        rlimit raised = current;
        raised.rlim_cur = current.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, current.rlim_max);
        // A failed raise keeps the old limit, and the shortfall then shows in enough and problem.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) current = raised;
    }
    // An unlimited soft limit counts as exactly the need, so enough is true.
    budget.limit = current.rlim_cur == RLIM_INFINITY ? budget.wanted : static_cast<std::size_t>(current.rlim_cur);
    budget.enough = budget.limit >= budget.wanted;
    if (!budget.enough)
        budget.problem = "limite di descrittori aperti " + std::to_string(budget.limit) + ", ne servono " +
                         std::to_string(budget.wanted) + " (" + std::to_string(commandConnections) +
                         " connessioni della porta dei comandi, " + std::to_string(kStatusEndpointDescriptors) +
                         " della pagina di stato, " + std::to_string(kDescriptorReserve) +
                         " di riserva): alzare LimitNOFILE del servizio";
    return budget;
}

}  // namespace corvano
