/*
 * Keeps one list of entries and three indexes over it: byId_ and byNode_ map identifiers and
 * elements to entries, the address round (turns_, turnOf_, servedLast_) picks the next entry, and
 * a Fenwick tree over slots gives positions. Add registers each appended entry in every index, and
 * Remove unregisters it from each before erasing it from the list. The date helpers read
 * DataRichiesta for the age purge.
 */
#include "gateway/core/request_queue.h"

#include <algorithm>
#include <iterator>

namespace corvano {

std::optional<CalendarDate> QueuedRequestDate(std::string_view text) {
    if (DataVuota(text)) return ZeroDate();
    CalendarDate d;
    if (TryParseDdMmYyyy(text, d)) return d;
    return std::nullopt;
}

std::optional<CalendarDate> QueuedRequestDate(std::string_view text, CalendarDate storedOn) {
    const std::optional<CalendarDate> date = QueuedRequestDate(text);
    // Only dates more than one day after storedOn are pulled back: with storedOn day 10, day 12
    // yields day 10 while day 11 stays; the zero date and nothing pass through unchanged.
    if (date && *date > storedOn + std::chrono::days(1)) return storedOn;
    return date;
}

void RequestQueue::RenumberSlots() {
    // Live entries are packed from slot 0, reclaiming the slots of removed ones; with 600 entries
    // the tree gets 1202 slots, leaving 602 appends before the next renumbering.
    slots_.assign(std::max<std::size_t>(1024, 2 * (entries_.size() + 1)), 0);
    std::size_t slot = 0;
    for (Entry& e : entries_) {
        e.slot = slot;
        slots_[slot++] = 1;
    }
    // Linear construction: each node passes its sum on to its parent.
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        // Node i covers slots i&(i+1) through i, and i|(i+1) is the next node covering it: 1 goes
        // to 3, 3 to 7.
        const std::size_t parent = i | (i + 1);
        if (parent < slots_.size()) slots_[parent] += slots_[i];
    }
    nextSlot_ = slot;
}

void RequestQueue::MarkSlot(std::size_t slot, int32_t delta) {
    // Updates every node covering the slot: slot 4 touches nodes 4, 5, 7, 15 and on.
    for (std::size_t i = slot; i < slots_.size(); i |= i + 1) slots_[i] += delta;
}

void RequestQueue::Add(pugi::xml_node node, std::string id, std::optional<CalendarDate> requestDate, int64_t progressivo,
                       std::string address) {
    if (nextSlot_ >= slots_.size()) RenumberSlots();
    entries_.push_back(Entry{node, std::move(id), requestDate, false, progressivo, nextSlot_,
                             std::chrono::system_clock::now(), std::move(address)});
    MarkSlot(nextSlot_++, 1);
    const Iterator it = std::prev(entries_.end());
    auto found = turnOf_.find(std::string_view(it->address));
    if (found == turnOf_.end()) {
        // A new address in the round: before the one served last, so that it
        // comes before that one's next turn.
        const TurnIterator before = servedLast_ ? *servedLast_ : turns_.end();
        // servedLast_ sits at the end of the round, so the newcomer goes just ahead of it.
        const TurnIterator turn = turns_.insert(before, AddressTurn{it->address, {}});
        // The key views the string inside the list node, which list insertions never move.
        found = turnOf_.emplace(std::string_view(turn->address), turn).first;
    }
    it->turn = found->second;
    it->inTurn = found->second->entries.insert(found->second->entries.end(), it);
    const auto [bucket, added] = byId_.try_emplace(std::string_view(it->id), IdBucket{it, {}});
    if (!added) bucket->second.more.push_back(it);
    byNode_[node.internal_object()] = it;
}

std::optional<RequestQueue::Iterator> RequestQueue::FindFirst(const std::string& id) {
    const auto found = byId_.find(std::string_view(id));
    if (found == byId_.end()) return std::nullopt;
    return found->second.first;
}

std::optional<RequestQueue::Iterator> RequestQueue::FindNode(pugi::xml_node node) {
    const auto found = byNode_.find(node.internal_object());
    if (found == byNode_.end()) return std::nullopt;
    return found->second;
}

RequestQueue::Iterator RequestQueue::Remove(Iterator it) {
    const auto bucket = byId_.find(std::string_view(it->id));
    if (bucket != byId_.end()) {
        IdBucket& b = bucket->second;
        if (b.first != it) {
            b.more.erase(std::find(b.more.begin(), b.more.end(), it));
        } else if (b.more.empty()) {
            byId_.erase(bucket);
        } else {
            // The next entry becomes the first, and the key must view its
            // identifier: the one viewed so far goes with this entry.
            auto node = byId_.extract(bucket);
            node.mapped().first = node.mapped().more.front();
            node.mapped().more.erase(node.mapped().more.begin());
            node.key() = std::string_view(node.mapped().first->id);
            byId_.insert(std::move(node));
        }
    }
    byNode_.erase(it->node.internal_object());
    MarkSlot(it->slot, -1);
    const TurnIterator turn = it->turn;
    turn->entries.erase(it->inTurn);
    if (turn->entries.empty()) {
        // Reset so servedLast_ never refers to an erased turn.
        if (servedLast_ && *servedLast_ == turn) servedLast_.reset();
        turnOf_.erase(std::string_view(turn->address));
        turns_.erase(turn);
    }
    return entries_.erase(it);
}

RequestQueue::Iterator RequestQueue::NextTurn() {
    if (turns_.empty()) return entries_.end();
    const TurnIterator turn = turns_.begin();
    const Iterator next = turn->entries.front();
    // splice moves the turn to the end without invalidating it, so turnOf_ and each entry's turn
    // stay valid.
    turns_.splice(turns_.end(), turns_, turn);
    servedLast_ = turn;
    return next;
}

std::size_t RequestQueue::IndexOf(Iterator it) const {
    // The used slots before it->slot.
    int64_t before = 0;
    // Fenwick prefix sum over the slots below it: slot 6 adds slots_[5] (slots 4 to 5), then
    // slots_[3] (slots 0 to 3), and stops at 0.
    for (std::size_t end = it->slot; end > 0; end &= end - 1) before += slots_[end - 1];
    return static_cast<std::size_t>(before);
}

std::vector<RequestQueue::Iterator> RequestQueue::FindAll(const std::string& id) {
    const auto found = byId_.find(std::string_view(id));
    if (found == byId_.end()) return {};
    std::vector<Iterator> all;
    all.reserve(1 + found->second.more.size());
    all.push_back(found->second.first);
    all.insert(all.end(), found->second.more.begin(), found->second.more.end());
    return all;
}

}  // namespace corvano
