// Reading a registry answer after the call: the foreign vehicle's received
// SOAP text (its removals and the prefixes declared again) for a 1 MB answer
// whose text nests the removals 256,000 levels deep, against a flat answer
// of the same size. Each is read five times; the medians are compared.
#include "bench/bench_support.h"
#include "gateway/registry/result_documents.h"

#include <string>
#include <vector>

namespace corvano::bench {
namespace {

std::string Answer(const std::string& text) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Header/>"
           "<SOAP-ENV:Body>\r\n<inf:GetCBEOwnerHolderByRegNumAndDateForInfoResponse "
           "xmlns:inf=\"http://www.dtt.it/xsd/INFOWSCBE\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ns2=\"http://www.eucaris.net/services\">"
           "<CBEVehOwnerHolderResponse><Body><VehMake>" +
           text +
           "</VehMake></Body></CBEVehOwnerHolderResponse></inf:GetCBEOwnerHolderByRegNumAndDateForInfoResponse>"
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
}

double MedianSeconds(const std::string& answer) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const std::string text = ReceivedSoapText(answer);
        runs.push_back(Seconds(Clock::now() - start));
        if (text.empty()) std::abort();
    }
    return Summarize(runs).p50;
}

}  // namespace
}  // namespace corvano::bench

int main() {
    using namespace corvano::bench;
    constexpr std::size_t kLevels = 256'000;
    std::string nested;
    for (std::size_t i = 0; i < kLevels; ++i) nested += "in";
    for (std::size_t i = 0; i < kLevels; ++i) nested += "f:";
    const double flat = MedianSeconds(Answer(std::string(4 * kLevels, 'x')));
    const double deep = MedianSeconds(Answer(nested));
    std::printf("received SOAP text of a 1 MB answer: flat %.2f ms, nested %zu levels %.2f ms\n", flat * 1e3, kLevels,
                deep * 1e3);
    Result("foreign answer of 1 MB nested 256,000 levels vs flat, read after the call", deep * 1e3, flat * 1e3, "ms",
           AtMost(2));
    return 0;
}
