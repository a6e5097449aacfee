#include "platform/address_slots.h"

namespace corvano {

AddressSlots::AddressSlots(std::size_t perAddress) : perAddress_(perAddress) {}

void AddressSlots::SetPerAddress(std::size_t perAddress) {
    MutexLock lock(lock_);
    perAddress_ = perAddress;
}

std::size_t AddressSlots::PerAddress() const {
    MutexLock lock(lock_);
    return perAddress_;
}

std::size_t AddressSlots::Held(const std::string& address) const {
    MutexLock lock(lock_);
    const auto it = held_.find(address);
    return it == held_.end() ? 0 : it->second;
}

std::optional<AddressSlots::Slot> AddressSlots::TryAcquire(const std::string& address) {
    MutexLock lock(lock_);
    // An address at the cap holds at least one place, so the entry made
    // here for a new address is never left at zero.
    std::size_t& count = held_[address];
    if (perAddress_ != 0 && count >= perAddress_) return std::nullopt;
    ++count;
    return Slot(this, address);
}

void AddressSlots::Give(const std::string& address) {
    MutexLock lock(lock_);
    const auto it = held_.find(address);
    if (it == held_.end()) return;
    if (--it->second == 0) held_.erase(it);
}

void AddressSlots::Slot::Release() {
    if (owner_ == nullptr) return;
    owner_->Give(address_);
    owner_ = nullptr;
}

}  // namespace corvano
