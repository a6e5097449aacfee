// The stored credentials: any stored text decodes without fault, and any
// text that can be encoded decodes back to itself from ini-safe characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gateway/store/cripta.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool IniSafe(char c) {
    return c > ' ' && c <= '~' && std::strchr("\"'\\=;#[]", c) == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const corvano::TO_Cripta cripta;

    // Decoding arbitrary stored text, with a count and keys also taken from the input.
    Check(corvano::DecryptCredential(text).size() == size / 2);
    if (size >= 12) {
        int32_t n, k1, k2;
        std::memcpy(&n, data, 4);
        std::memcpy(&k1, data + 4, 4);
        std::memcpy(&k2, data + 8, 4);
        const std::string clear = cripta.Decripta(text.substr(12), n, k1, k2);
        Check(clear.size() <= (size - 12) / 2);
    }

    // Round trip with the fixed keys.
    std::string stored;
    try {
        stored = corvano::EncryptCredential(text);
    } catch (const std::runtime_error&) {
        return 0;
    }
    Check(stored.size() == 2 * size);
    for (char c : stored) Check(IniSafe(c));
    Check(corvano::DecryptCredential(stored) == text);
    return 0;
}
