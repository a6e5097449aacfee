#include "gateway/store/cripta.h"

#include <cstdint>
#include <stdexcept>

namespace corvano {
namespace {

// d from the first character A of pair i.
int64_t Shift(int64_t a, int64_t i) {
    int64_t d;
    if (i <= 15)
        d = a - i - 34;
    else if (i <= 32)
        d = a - 2 * i - 17;
    else
        d = a - i - 1;
    return d == 33 ? 92 : d;
}

// The clear code (before reduction to 8 bits) of pair i from B and d. It has
// the form B + Term(d, i, K1, K2).
int64_t Term(int64_t d, int64_t i, int64_t k1, int64_t k2) {
    if (i % 2 == 0) return -35 + 53 * d - (i / 2) - k1 + k2;
    if (i % 3 == 0) return -55 + 37 * d - (i / 3) + k1 - k2;
    if (i <= 25) return -55 + 37 * d + i + k1 - k2;
    return -55 + 37 * d - i + 25 + k1 - k2;
}

// Characters the stored form may use: printable ASCII that an ini file keeps
// verbatim in a value, wherever in the value it stands.
bool SafeCharacter(int64_t c) {
    if (c < 0x21 || c > 0x7E) return false;
    switch (c) {
        case '"': case '\'': case '\\': case '=': case ';': case '#': case '[': case ']':
            return false;
        default:
            return true;
    }
}

}  // namespace

// The arithmetic is carried out in 64 bits: only the low 8 bits of the result
// count, and they are those of the 32-bit computation, without its overflow
// on very long texts.
std::string TO_Cripta::Decripta(std::string_view stored, int n, int K1, int K2) const {
    std::string clear;
    const int64_t pairs = static_cast<int64_t>(stored.size() / 2);
    const int64_t count = n < 0 ? 0 : (n > pairs ? pairs : n);
    clear.reserve(static_cast<size_t>(count));
    for (int64_t i = 1; i <= count; ++i) {
        const int64_t a = static_cast<unsigned char>(stored[2 * (i - 1)]);
        const int64_t b = static_cast<unsigned char>(stored[2 * (i - 1) + 1]);
        const int64_t v = b + Term(Shift(a, i), i, K1, K2);
        clear += static_cast<char>(static_cast<uint64_t>(v) & 0xFF);
    }
    return clear;
}

std::string TO_Cripta::Cripta(std::string_view clear, int K1, int K2) const {
    std::string stored;
    stored.reserve(clear.size() * 2);
    for (size_t index = 0; index < clear.size(); ++index) {
        const int64_t i = static_cast<int64_t>(index + 1);
        const int64_t v = static_cast<unsigned char>(clear[index]);
        bool found = false;
        // Every A gives exactly one B modulo 256; take the first A whose B is
        // safe too.
        for (int64_t a = 0x21; a <= 0x7E && !found; ++a) {
            if (!SafeCharacter(a)) continue;
            const int64_t b = static_cast<int64_t>(
                static_cast<uint64_t>(v - Term(Shift(a, i), i, K1, K2)) & 0xFF);
            if (!SafeCharacter(b)) continue;
            stored += static_cast<char>(a);
            stored += static_cast<char>(b);
            found = true;
        }
        if (!found)
            throw std::runtime_error("impossibile cifrare il carattere in posizione " + std::to_string(i));
    }
    return stored;
}

std::string DecryptCredential(std::string_view stored) {
    return TO_Cripta().Decripta(stored, static_cast<int>(stored.size() / 2), kCriptaKey1, kCriptaKey2);
}

std::string EncryptCredential(std::string_view clear) {
    return TO_Cripta().Cripta(clear, kCriptaKey1, kCriptaKey2);
}

}  // namespace corvano
