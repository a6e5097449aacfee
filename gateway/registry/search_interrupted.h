#pragma once
// Thrown when the service's stop cuts a search short: the registry call in
// progress was abandoned, or the next attempt is not made. The search is left
// as it was stored, pending, and runs again after the restart; the registry
// has applied nothing a read-only search could change.
#include <stdexcept>

namespace corvano {

class SearchInterrupted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace corvano
