/*
 * Reads the registry operation table. Finding a row by name is a linear scan over its thirteen
 * rows, and the first match wins.
 */
#include "gateway/registry/service_addresses.h"

#include <stdexcept>

namespace corvano {

std::span<const RegistryOperation> RegistryOperations() { return kOperations; }

const RegistryOperation& OperationNamed(std::string_view operazione) {
    for (const RegistryOperation& row : kOperations) {
        if (row.operazione == operazione) return row;
    }
    throw std::out_of_range("Operazione del registro sconosciuta: " + std::string(operazione));
}

// For example, base "x/" with segment "cambioPassword" gives "x/cambioPassword/".
std::string ServiceUrl(std::string_view base, const RegistryOperation& operazione) {
    return std::string(base) + std::string(operazione.segmento) + "/";
}

}  // namespace corvano
