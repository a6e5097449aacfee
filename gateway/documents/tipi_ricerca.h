#pragma once
// The kinds of search a `Ricerca` selects with TipoRicerca/@tipo. Any other
// code, the empty one included, means a password change.
#include <array>
#include <string_view>

namespace corvano {

struct TTipoRicerca {
    std::string_view tipo;
    std::string_view etichetta;
};

inline constexpr std::array<TTipoRicerca, 7> kTipiRicerca{{
    {"T", "Targa"},
    {"F", "Persona Fisica"},
    {"G", "Persona Giuridica"},
    {"A", "Assicurazione"},
    {"R", "Assicurazione Revisione"},
    {"L", "Telaio"},
    {"D", "Assicurazione Dati Anagrafici"},
}};

// The table entry of `tipo` (case-sensitive), nullptr for any other code.
constexpr const TTipoRicerca* TrovaTipoRicerca(std::string_view tipo) {
    for (const TTipoRicerca& entry : kTipiRicerca)
        if (entry.tipo == tipo) return &entry;
    return nullptr;
}

}  // namespace corvano
