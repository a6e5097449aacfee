#pragma once
// The list of a DELETE command: the request identifiers that the client
// sends separated by ";".
#include <string>
#include <vector>

namespace corvano {

// Every piece between two ";" counts, even an empty one; the piece after the
// last ";" counts only when it is not empty.
std::vector<std::string> RiempiListaConDati(const std::string& text);

// The request identifier of one entry ("label:identifier"): what follows the
// first ":", or the whole entry when it has none.
std::string PlateIdOfEntry(const std::string& entry);

}  // namespace corvano
