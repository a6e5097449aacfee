/*
 * Makes one HTTPS request with libcurl: any completed transfer passes whatever its HTTP status, a
 * timeout is flagged apart, and other failures carry curl's detail.
 */
#include "tools/vpnbridge-openconnect/https_probe.h"

#include <curl/curl.h>

namespace corvano::ocbridge {
namespace {

// Accepts every byte and keeps none; returning less than size*count would make libcurl abort the
// transfer with a write error.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

HttpsProbeResult ProbeHttps(const std::string& url, const std::string& caFile, int timeoutSeconds) {
    HttpsProbeResult result;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        result.message = "the HTTPS test could not start";
        return result;
    }
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    // A URL of any other scheme fails instead of being fetched.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        result.passed = true;
    } else {
        result.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
        // The error buffer's detail is preferred; when it is empty, curl_easy_strerror gives the
        // code's generic text.
        result.message = "HTTPS test of " + url + " failed: " + (error[0] != '\0' ? error : curl_easy_strerror(rc));
    }
    curl_easy_cleanup(curl);
    return result;
}

}  // namespace corvano::ocbridge
