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
    byId_[it->id].push_back(it);
    byNode_[node.internal_object()] = it;
}

std::optional<TRequestQueue::Iterator> TRequestQueue::FindFirst(const std::string& id) {
    const auto found = byId_.find(id);
    if (found == byId_.end() || found->second.empty()) return std::nullopt;
    return found->second.front();
}

std::optional<TRequestQueue::Iterator> TRequestQueue::FindNode(pugi::xml_node node) {
    const auto found = byNode_.find(node.internal_object());
    if (found == byNode_.end()) return std::nullopt;
    return found->second;
}

TRequestQueue::Iterator TRequestQueue::Remove(Iterator it) {
    const auto bucket = byId_.find(it->id);
    if (bucket != byId_.end()) {
        auto& v = bucket->second;
        v.erase(std::find(v.begin(), v.end(), it));
        if (v.empty()) byId_.erase(bucket);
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
    const auto found = byId_.find(id);
    return found == byId_.end() ? std::vector<Iterator>{} : found->second;
}

}  // namespace corvano
