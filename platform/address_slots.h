#pragma once
// A cap on the connections one client address may hold at once. TryAcquire
// hands out a Slot that counts one connection of its address until it is
// destroyed, so every way a connection ends (a normal close, a handler that
// throws, a thread that never started) gives the place back.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/mutex.h"

namespace corvano {

class AddressSlots {
public:
    // The cap on every address alike (loopback included); 0: no cap.
    explicit AddressSlots(std::size_t perAddress);
    AddressSlots(const AddressSlots&) = delete;
    AddressSlots& operator=(const AddressSlots&) = delete;

    // One place of an address; move-only, released by its destructor.
    class Slot {
    public:
        Slot() = default;
        ~Slot() { Release(); }
        Slot(Slot&& other) noexcept : owner_(other.owner_), address_(std::move(other.address_)) {
            other.owner_ = nullptr;
        }
        Slot& operator=(Slot&& other) noexcept {
            if (this != &other) {
                Release();
                owner_ = other.owner_;
                address_ = std::move(other.address_);
                other.owner_ = nullptr;
            }
            return *this;
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        friend class AddressSlots;
        Slot(AddressSlots* owner, std::string address) : owner_(owner), address_(std::move(address)) {}
        void Release();
        AddressSlots* owner_ = nullptr;
        std::string address_;
    };

    // A place for `address`, or nothing when it already holds the cap.
    std::optional<Slot> TryAcquire(const std::string& address);
    void SetPerAddress(std::size_t perAddress);
    std::size_t PerAddress() const;
    // The places `address` holds now.
    std::size_t Held(const std::string& address) const;

private:
    void Give(const std::string& address);

    mutable Mutex lock_;
    std::size_t perAddress_ GUARDED_BY(lock_);
    // Only addresses that hold at least one place.
    std::map<std::string, std::size_t> held_ GUARDED_BY(lock_);
};

}  // namespace corvano
