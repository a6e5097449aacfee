/*
 * Counts the places each client address holds, and all places in use, under one mutex. TryAcquire
 * checks the limits and, when a place is free, raises both counts and hands back a Slot; Release
 * on that Slot calls Give, which lowers them again. Setters change limits without touching the
 * counts, so places already held stay held.
 */
#include "platform/address_slots.h"

namespace corvano {
namespace {

// Capacity 8 gives 8 - 2 = 6; capacity 0 gives 0, and a zero capacity skips the share test anyway.
std::size_t DefaultHighWater(std::size_t capacity) { return capacity - capacity / 4; }

}  // namespace

AddressSlots::AddressSlots(std::size_t capacity, std::size_t perAddress)
    : capacity_(capacity), perAddress_(perAddress), highWater_(DefaultHighWater(capacity)) {}

void AddressSlots::SetCapacity(std::size_t capacity) {
    MutexLock lock(lock_);
    capacity_ = capacity;
    highWater_ = DefaultHighWater(capacity);
}

void AddressSlots::SetPerAddress(std::size_t perAddress) {
    MutexLock lock(lock_);
    perAddress_ = perAddress;
}

void AddressSlots::SetHighWater(std::size_t places) {
    MutexLock lock(lock_);
    highWater_ = places;
}

std::size_t AddressSlots::Capacity() const {
    MutexLock lock(lock_);
    return capacity_;
}

std::size_t AddressSlots::PerAddress() const {
    MutexLock lock(lock_);
    return perAddress_;
}

std::size_t AddressSlots::HighWater() const {
    MutexLock lock(lock_);
    return highWater_;
}

std::size_t AddressSlots::Held(const std::string& address) const {
    MutexLock lock(lock_);
    const auto it = held_.find(address);
    return it == held_.end() ? 0 : it->second;
}

std::size_t AddressSlots::InUse() const {
    MutexLock lock(lock_);
    return inUse_;
}

std::size_t AddressSlots::Addresses() const {
    MutexLock lock(lock_);
    return held_.size();
}

std::size_t AddressSlots::FairShare() const {
    MutexLock lock(lock_);
    return FairShareLocked();
}

std::size_t AddressSlots::FairShareLocked() const {
    // The +1 counts the asker as new: capacity 12 with 2 addresses holding gives 12 / 3 = 4; 0
    // comes out as 1.
    const std::size_t share = capacity_ / (held_.size() + 1);
    return share == 0 ? 1 : share;
}

AddressSlots::Admission AddressSlots::TryAcquire(const std::string& address) {
    MutexLock lock(lock_);
    const auto it = held_.find(address);
    const std::size_t held = it == held_.end() ? 0 : it->second;
    // Checked in this order, so a full server reports Full even to an address over its cap.
    if (capacity_ != 0 && inUse_ >= capacity_) return {std::nullopt, Refusal::Full, capacity_};
    if (perAddress_ != 0 && held >= perAddress_) return {std::nullopt, Refusal::OverCap, perAddress_};
    if (capacity_ != 0 && inUse_ >= highWater_) {
        const std::size_t share = FairShareLocked();
        if (held >= share) return {std::nullopt, Refusal::OverShare, share};
    }
    ++held_[address];
    ++inUse_;
    // With a slot, the refusal and limit carry no meaning.
    return {Slot(this, address), Refusal::Full, 0};
}

void AddressSlots::Give(const std::string& address) {
    MutexLock lock(lock_);
    const auto it = held_.find(address);
    // An address with no places is left alone, so inUse_ is never lowered for it.
    if (it == held_.end()) return;
    --inUse_;
    if (--it->second == 0) held_.erase(it);
}

void AddressSlots::Slot::Release() {
    // Clearing owner_ makes a second call, or the destructor after it, do nothing.
    if (owner_ == nullptr) return;
    owner_->Give(address_);
    owner_ = nullptr;
}

}  // namespace corvano
