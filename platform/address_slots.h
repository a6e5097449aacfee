#pragma once
// The places of a server shared out between client addresses. While the
// server has room, an address may hold as many places as it likes; once the
// places in use reach a high-water mark (three quarters of the capacity by
// default), an address gets one more only while it stays within its fair
// share: the capacity divided by one more than the number of addresses that
// hold places, so that a newcomer always finds room. An explicit cap per
// address applies on top when one is set.
//
// TryAcquire hands out a Slot that counts one place of its address until it
// is destroyed, so every way a connection ends (a normal close, a handler
// that throws, a thread that never started) gives the place back.
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "platform/mutex.h"

namespace corvano {

class AddressSlots {
public:
    // `capacity`: the places in all (0: unbounded, and no fair share);
    // `perAddress`: the explicit cap on every address alike, loopback
    // included (0: none).
    explicit AddressSlots(std::size_t capacity, std::size_t perAddress = 0);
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
        bool Held() const { return owner_ != nullptr; }

    private:
        friend class AddressSlots;
        Slot(AddressSlots* owner, std::string address) : owner_(owner), address_(std::move(address)) {}
        void Release();
        AddressSlots* owner_ = nullptr;
        std::string address_;
    };

    // Why a place was refused.
    enum class Refusal {
        Full,       // every place is in use; limit: the capacity
        OverCap,    // the address holds the explicit cap; limit: the cap
        OverShare,  // past the high-water mark, the address holds its fair share; limit: the share
    };
    struct Admission {
        std::optional<Slot> slot;  // empty when refused
        Refusal refusal = Refusal::Full;
        std::size_t limit = 0;
    };
    // A place for `address`, or the reason there is none.
    Admission TryAcquire(const std::string& address);

    void SetCapacity(std::size_t capacity);
    void SetPerAddress(std::size_t perAddress);
    // The places in use from which the fair share applies; by default three
    // quarters of the capacity (set again by SetCapacity).
    void SetHighWater(std::size_t places);
    std::size_t Capacity() const;
    std::size_t PerAddress() const;
    std::size_t HighWater() const;

    // The places `address` holds now, all places in use, and the addresses
    // holding at least one.
    std::size_t Held(const std::string& address) const;
    std::size_t InUse() const;
    std::size_t Addresses() const;
    // The share of an address now: the capacity divided by one more than
    // the number of addresses holding places (at least 1).
    std::size_t FairShare() const;

private:
    std::size_t FairShareLocked() const REQUIRES(lock_);
    void Give(const std::string& address);

    mutable Mutex lock_;
    std::size_t capacity_ GUARDED_BY(lock_);
    std::size_t perAddress_ GUARDED_BY(lock_);
    std::size_t highWater_ GUARDED_BY(lock_);
    std::size_t inUse_ GUARDED_BY(lock_) = 0;
    // Only addresses that hold at least one place.
    std::map<std::string, std::size_t> held_ GUARDED_BY(lock_);
};

}  // namespace corvano
