#include "gateway/core/delete_list.h"

namespace corvano {

std::vector<std::string> RiempiListaConDati(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (std::size_t sep; (sep = text.find(';', start)) != std::string::npos; start = sep + 1)
        entries.push_back(text.substr(start, sep - start));
    if (start < text.size()) entries.push_back(text.substr(start));
    return entries;
}

std::string PlateIdOfEntry(const std::string& entry) {
    const std::size_t colon = entry.find(':');
    return colon == std::string::npos ? entry : entry.substr(colon + 1);
}

}  // namespace corvano
