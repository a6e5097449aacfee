#pragma once
// Scrambler of the database credentials kept in "VrexWsService.ini".
//
// Stored form: one pair of characters (A, B) per clear character; pair i
// (from 1) decodes to clear character i by position-dependent arithmetic and
// the two keys below. The configuration tooling writes the stored form with
// the same keys (EncryptCredential).
#include <string>
#include <string_view>

namespace corvano {

// The fixed keys: single digits above zero, the second greater than the first.
inline constexpr int kCriptaKey1 = 3;
inline constexpr int kCriptaKey2 = 7;

class TO_Cripta {
public:
    // Decodes the first `n` pairs of `stored` (pairs that are not there and a
    // negative `n` decode to nothing).
    std::string Decripta(std::string_view stored, int n, int K1, int K2) const;
    // Produces a stored form of `clear` that Decripta turns back into it. Every
    // character of it is printable ASCII that is safe in an ini value: no
    // blank, quote, backslash, '=', ';', '#', '[' or ']'.
    std::string Cripta(std::string_view clear, int K1, int K2) const;
};

// Decodes a stored credential with the fixed keys; a final unpaired
// character is ignored.
std::string DecryptCredential(std::string_view stored);
// Encodes a credential with the fixed keys.
std::string EncryptCredential(std::string_view clear);

}  // namespace corvano
