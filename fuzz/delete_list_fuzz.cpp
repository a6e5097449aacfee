// The list of a DELETE command, converted from the client's Windows-1252
// text as the command does, split, and each entry's identifier taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text_encoding.h"
#include "gateway/core/delete_list.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text = corvano::Win1252ToUtf8(std::string(reinterpret_cast<const char*>(data), size));
    const auto entries = corvano::RiempiListaConDati(text);

    // The entries joined with ";" give the text back, less a final ";".
    std::string joined;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Check(entries[i].find(';') == std::string::npos);
        if (i > 0) joined += ';';
        joined += entries[i];
    }
    const bool finalSeparator = !text.empty() && text.back() == ';';
    Check(joined + (finalSeparator ? ";" : "") == text);

    for (const std::string& entry : entries) {
        const std::string id = corvano::PlateIdOfEntry(entry);
        Check(id.size() <= entry.size());
        Check(entry.compare(entry.size() - id.size(), id.size(), id) == 0);
    }
    return 0;
}
