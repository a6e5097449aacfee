#pragma once
// One of the three request queues: an ordered list of references to `Ricerca`
// elements of the queue document, guarded by a lock of its own, with an index
// from request identifier to entries so that lookups stay fast however long
// the queue grows. The answer of a lookup is always the first entry of that
// identifier in list order.
#include <pugixml.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "common/value_helpers.h"

namespace corvano {

// The DataRichiesta of an entry as the age purge reads it: an empty date is
// the zero date (always aged), an unreadable one gives nothing (never aged).
std::optional<CalendarDate> QueuedRequestDate(std::string_view text);
// The same for a search stored on `storedOn`: a date later than the day after
// it ages from `storedOn` instead, so that no request date keeps a search
// beyond the three days (the search keeps the client's text).
std::optional<CalendarDate> QueuedRequestDate(std::string_view text, CalendarDate storedOn);

// The queue is itself the lock that guards it (LockList / UnlockList, or a
// QueueLock for a scope): the operations that need it held say so with
// REQUIRES(this), and the analysis checks every caller.
class CAPABILITY("queue") RequestQueue {
    struct AddressTurn;
    using TurnIterator = std::list<AddressTurn>::iterator;

public:
    struct Entry {
        pugi::xml_node node;     // the `Ricerca` element in the queue document
        std::string id;          // its identifier when it was queued
        // DataRichiesta as read when queued; empty when it could not be read.
        std::optional<CalendarDate> requestDate;
        bool dateWarned = false; // an unreadable DataRichiesta was reported once
        // The stored row's Progressivo, which tells apart the searches of one
        // request; 0 when unknown (the row was not stored).
        int64_t progressivo = 0;
        std::size_t slot = 0;    // its place in the position index, in list order
        // When it joined this queue (for an entry reloaded at start: the reload).
        std::chrono::system_clock::time_point queuedAt{};
        // The client address that sent it ("" for rows stored before the
        // address was kept: they count as one address).
        std::string address;
        TurnIterator turn{};                                   // its address's turn
        std::list<std::list<Entry>::iterator>::iterator inTurn{};  // its place there
    };
    using Iterator = std::list<Entry>::iterator;

    explicit RequestQueue(std::string label) : label_(std::move(label)) {}
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // Label used in error texts ("inputFast", "inputSlow", "output").
    const std::string& Label() const { return label_; }

    // The queue's own lock (lock() and unlock() for QueueLock).
    void LockList() ACQUIRE() { mutex_.lock(); }
    void UnlockList() RELEASE() { mutex_.unlock(); }
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

    // The operations below expect the caller to hold the queue's lock.
    std::size_t Count() const REQUIRES(this) { return entries_.size(); }
    bool Empty() const REQUIRES(this) { return entries_.empty(); }
    void Add(pugi::xml_node node, std::string id, std::optional<CalendarDate> requestDate, int64_t progressivo = 0,
             std::string address = {}) REQUIRES(this);
    // The entry the worker takes next: the client addresses with entries take
    // turns, each its own entries in the order they came; an address that
    // joins takes its turn before the address served last. The entry's
    // address has had its turn: it goes to the end of the round. End() when
    // the queue is empty.
    Iterator NextTurn() REQUIRES(this);
    Iterator Begin() REQUIRES(this) { return entries_.begin(); }
    Iterator End() REQUIRES(this) { return entries_.end(); }
    // First entry of the identifier in list order (exact comparison).
    std::optional<Iterator> FindFirst(const std::string& id) REQUIRES(this);
    // The entry holding this element, if any.
    std::optional<Iterator> FindNode(pugi::xml_node node) REQUIRES(this);
    // Removes the entry and returns the iterator to the next one.
    Iterator Remove(Iterator it) REQUIRES(this);
    // Position of the entry in list order (walks the list: for log lines only).
    std::size_t IndexOf(Iterator it) const REQUIRES(this);
    // Entries of the identifier, first to last.
    std::vector<Iterator> FindAll(const std::string& id) REQUIRES(this);

private:
    std::string label_;
    Mutex mutex_;
    std::list<Entry> entries_ GUARDED_BY(this);
    // identifier -> its entries in list order (entries are only appended, so
    // the order of arrival is the list order). The key is a view of the first
    // entry's own identifier, and an identifier queued once (the usual case)
    // needs no list of its own.
    struct IdBucket {
        Iterator first;
        std::vector<Iterator> more;
    };
    std::unordered_map<std::string_view, IdBucket> byId_ GUARDED_BY(this);
    std::unordered_map<const void*, Iterator> byNode_ GUARDED_BY(this);
    // The round of the addresses with entries, next to serve first; each with
    // its entries in list order.
    struct AddressTurn {
        std::string address;
        std::list<Iterator> entries;
    };
    std::list<AddressTurn> turns_ GUARDED_BY(this);
    std::unordered_map<std::string_view, TurnIterator> turnOf_ GUARDED_BY(this);
    // The address served last while it is still at the end of the round.
    std::optional<TurnIterator> servedLast_ GUARDED_BY(this);
    // Position index: a Fenwick tree over the slots of the entries, 1 for a
    // slot in use. Entries are only ever appended, so slot order is list
    // order and an entry's index is the number of used slots before its own.
    // When the slots run out the entries are numbered afresh.
    std::vector<int32_t> slots_ GUARDED_BY(this);
    std::size_t nextSlot_ GUARDED_BY(this) = 0;
    void RenumberSlots() REQUIRES(this);
    void MarkSlot(std::size_t slot, int32_t delta) REQUIRES(this);
};

// Holds a queue's lock for a scope (unlock() lets it go early).
using QueueLock = MutexLock<RequestQueue>;

}  // namespace corvano
