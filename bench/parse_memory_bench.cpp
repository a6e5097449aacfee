// Memory a SEND's document takes while it is parsed, per byte of its text:
// the resident high-water mark (VmHWM, reset through /proc/self/clear_refs)
// less the resident size before, for 16 MiB documents of the shapes that
// cost most (empty elements, attributes, elements with text) and of ordinary
// searches. The figure the frame budget reserves for a parse is the worst.
#include "bench/bench_support.h"
#include "gateway/documents/ricerche_document.h"

#include <fstream>
#include <string>

namespace corvano::bench {
namespace {

std::size_t StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::string(field).size()));
    return 0;
}

double BytesPerByte(const std::string& text) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::size_t before = StatusKb("VmRSS:");
    {
        RicercheDocument doc;
        try {
            doc.ParseRicerche(text);
        } catch (const std::exception&) {
        }
    }
    const std::size_t peak = StatusKb("VmHWM:");
    return static_cast<double>(peak - before) * 1024.0 / static_cast<double>(text.size());
}

std::string Repeat(const std::string& piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

}  // namespace
}  // namespace corvano::bench

int main() {
    using namespace corvano::bench;
    constexpr std::size_t kSize = 16u << 20;
    struct Shape {
        const char* what;
        std::string text;
    };
    const Shape shapes[] = {
        {"empty elements <a/>", "<Ricerche>" + Repeat("<a/>", kSize) + "</Ricerche>"},
        {"attributes", "<Ricerche><a " + Repeat("b=\"\" ", kSize).substr(0, kSize) + "/></Ricerche>"},
        {"elements with one letter", "<Ricerche>" + Repeat("<a>x</a>", kSize) + "</Ricerche>"},
        {"ordinary searches", "<Ricerche><Fast>" + Repeat(SearchXml("14/12/2026"), kSize) + "</Fast></Ricerche>"},
    };
    double worst = 0;
    for (const Shape& shape : shapes) {
        const double perByte = BytesPerByte(shape.text);
        std::printf("%-28s %zu bytes: %.2f bytes of memory per byte while parsed\n", shape.what, shape.text.size(),
                    perByte);
        worst = std::max(worst, perByte);
    }
    Figure("memory of a SEND's parse per byte of its text, worst shape", worst, "bytes/byte", "measured", true);
    return 0;
}
