#pragma once
// True while a registry call is under way. Written by the request object
// under its own lock at the start and at the end of every search operation;
// read without a lock by the worker's idle test, which then keeps the VPN up.
#include <atomic>

namespace corvano {

inline std::atomic<bool> g_SearchInProgress{false};

}  // namespace corvano
