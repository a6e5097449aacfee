#pragma once
// How deep a client's document goes. A `Ricerche` is a handful of levels
// (Ricerche, Fast, Ricerca, Credenziali, Utente); a document far deeper than
// that is refused before anything of it is stored, so no walk over a stored
// search ever meets more levels than this limit.
#include <pugixml.hpp>

#include <cstddef>

namespace corvano {

// The deepest a SEND document may go, counted in elements from its root
// (`Ricerche` alone is 1).
inline constexpr std::size_t kRicercheMaxDepth = 32;

// The number of element levels from `root` down (root included; 0 for a null
// node). Counting stops at `stopAt`: a deeper document gives `stopAt`.
// Walks without recursion, whatever the depth.
std::size_t ElementDepth(pugi::xml_node root, std::size_t stopAt);

}  // namespace corvano
