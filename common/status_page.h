#pragma once
// The status page served at "/": one self-contained HTML document (no
// external scripts, styles or fonts) that reads "/status" every few seconds
// and shows, under the health verdict and its reasons, the queues, the search in hand, the VPN, the registry's latency
// and failures over the last hour, and the last failures. Sections whose
// facts a service does not report stay hidden (Lunvek has no queues).
#include <string>
#include <string_view>

namespace corvano {

std::string StatusPage(std::string_view title);

}  // namespace corvano
