#pragma once
// The HTTPS test after a connect: one GET to an address that only the VPN
// reaches. Any HTTP answer passes (the test is about the path, not the page);
// the server's certificate is verified.
#include <string>

namespace corvano::ocbridge {

struct HttpsProbeResult {
    bool passed = false;
    bool timedOut = false;  // no answer within the time allowed
    std::string message;    // why it failed
};

// `caFile` empty: the system's CAs. Proxies from the environment are not used.
HttpsProbeResult ProbeHttps(const std::string& url, const std::string& caFile, int timeoutSeconds);

}  // namespace corvano::ocbridge
