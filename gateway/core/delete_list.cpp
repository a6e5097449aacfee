/*
 * Splits a DELETE list on ";" into entries, either collected as strings or passed one at a time to
 * a callback, and takes the identifier after the first ":" of an entry.
 */
#include "gateway/core/delete_list.h"

namespace corvano {

std::vector<std::string> RiempiListaConDati(const std::string& text) {
    std::vector<std::string> entries;
    ForEachDeleteEntry(text, [&](std::string_view entry) { entries.emplace_back(entry); });
    return entries;
}

void ForEachDeleteEntry(std::string_view text, const std::function<void(std::string_view entry)>& each) {
    std::size_t start = 0;
    for (std::size_t sep; (sep = text.find(';', start)) != std::string_view::npos; start = sep + 1)
        each(text.substr(start, sep - start));
    // The piece after the last ";" is passed only when non-empty: "a;;b;" gives "a", "", "b".
    if (start < text.size()) each(text.substr(start));
}

std::string PlateIdOfEntry(const std::string& entry) { return std::string(PlateIdOfEntry(std::string_view(entry))); }

std::string_view PlateIdOfEntry(std::string_view entry) {
    const std::size_t colon = entry.find(':');
    return colon == std::string_view::npos ? entry : entry.substr(colon + 1);
}

}  // namespace corvano
