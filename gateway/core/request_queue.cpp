#include "gateway/core/request_queue.h"

#include <algorithm>
#include <iterator>

namespace corvano {

std::optional<TDate> DataRichiestaInCoda(std::string_view text) {
    if (DataVuota(text)) return DataZero();
    TDate d;
    if (TryParseDdMmYyyy(text, d)) return d;
    return std::nullopt;
}

void TRequestQueue::Add(pugi::xml_node node, std::string id, std::optional<TDate> requestDate, int64_t progressivo) {
    entries_.push_back(Entry{node, std::move(id), requestDate, false, progressivo});
    const Iterator it = std::prev(entries_.end());
    const auto [bucket, added] = byId_.try_emplace(std::string_view(it->id), IdBucket{it, {}});
    if (!added) bucket->second.more.push_back(it);
    byNode_[node.internal_object()] = it;
}

std::optional<TRequestQueue::Iterator> TRequestQueue::FindFirst(const std::string& id) {
    const auto found = byId_.find(std::string_view(id));
    if (found == byId_.end()) return std::nullopt;
    return found->second.first;
}

std::optional<TRequestQueue::Iterator> TRequestQueue::FindNode(pugi::xml_node node) {
    const auto found = byNode_.find(node.internal_object());
    if (found == byNode_.end()) return std::nullopt;
    return found->second;
}

TRequestQueue::Iterator TRequestQueue::Remove(Iterator it) {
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
    return entries_.erase(it);
}

std::size_t TRequestQueue::IndexOf(Iterator it) const {
    std::size_t index = 0;
    for (auto i = entries_.begin(); i != entries_.end(); ++i, ++index)
        if (i == it) return index;
    return index;
}

std::vector<TRequestQueue::Iterator> TRequestQueue::FindAll(const std::string& id) {
    const auto found = byId_.find(std::string_view(id));
    if (found == byId_.end()) return {};
    std::vector<Iterator> all;
    all.reserve(1 + found->second.more.size());
    all.push_back(found->second.first);
    all.insert(all.end(), found->second.more.begin(), found->second.more.end());
    return all;
}

}  // namespace corvano
