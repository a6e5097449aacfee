#pragma once
// The list of a DELETE command: the request identifiers that the client
// sends separated by ";".
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvano {

// Every piece between two ";" counts, even an empty one; the piece after the
// last ";" counts only when it is not empty.
std::vector<std::string> RiempiListaConDati(const std::string& text);
// The same entries, one at a time and in order, without a copy of the list:
// `each` gets a view of each entry.
void ForEachDeleteEntry(std::string_view text, const std::function<void(std::string_view entry)>& each);

// The request identifier of one entry ("label:identifier"): what follows the
// first ":", or the whole entry when it has none.
std::string PlateIdOfEntry(const std::string& entry);
std::string_view PlateIdOfEntry(std::string_view entry);

}  // namespace corvano
