#pragma once
// Which Host header the status endpoint answers. A page in a browser on this
// machine can point a name of its own at 127.0.0.1 (DNS rebinding) and read
// whatever the endpoint serves as if it were that name's; its requests then
// carry that name as their Host. So the endpoint answers only requests that
// name it by the address the connection reached (127.0.0.1:PORT,
// [::1]:PORT, the interface's address when it listens on every one) or as
// "localhost" (with or without PORT), or by a name the operator lists for it;
// anything else is refused.
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvano {

// True when `host` (the Host header's value, without surrounding blanks; no
// value when the request had none) names the local end `local` of the
// connection: its numeric address with its port, or "localhost" in any
// letter case, with that port or none. A numeric address without a port is
// taken for port 80. `names` are host names the operator gave the endpoint
// (a Prometheus that scrapes it by name): each is answered like "localhost",
// in any letter case, with the endpoint's port or none.
bool HostNamesLocalEnd(std::optional<std::string_view> host, const sockaddr_storage& local,
                       const std::vector<std::string>& names = {});

}  // namespace corvano
