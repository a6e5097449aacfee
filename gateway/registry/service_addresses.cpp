#include "gateway/registry/service_addresses.h"

#include <stdexcept>

namespace corvano {

std::span<const OperazioneRegistro> OperazioniRegistro() { return kOperazioni; }

const OperazioneRegistro& Operazione(std::string_view operazione) {
    for (const OperazioneRegistro& row : kOperazioni) {
        if (row.operazione == operazione) return row;
    }
    throw std::out_of_range("Operazione del registro sconosciuta: " + std::string(operazione));
}

std::string IndirizzoServizio(std::string_view base, const OperazioneRegistro& operazione) {
    return std::string(base) + std::string(operazione.segmento) + "/";
}

}  // namespace corvano
