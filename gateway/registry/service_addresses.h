#pragma once
// The registry services the search operations call: each operation's path
// segment (the service's port type), which base address it is joined to, the
// element name of its result document and the label of its failure log line.
#include <span>
#include <string>
#include <string_view>

namespace corvano {

enum class BaseIndirizzo { UrlWebService, UrlWebServiceCambioPassword };

struct OperazioneRegistro {
    std::string_view operazione;       // e.g. "RicercaAutoveicolo"
    std::string_view segmento;         // path segment = port type of the service
    BaseIndirizzo base;
    std::string_view elementoRisposta; // root of the re-serialized result; empty when the
                                       // result is the received element or text
    std::string_view etichetta;        // label of the failure log line
    bool logStatoRicerca;              // writes the "g_SearchInProgress vale " lines
};

std::span<const OperazioneRegistro> OperazioniRegistro();

// The row of an operation; throws std::out_of_range for an unknown name.
const OperazioneRegistro& Operazione(std::string_view operazione);

// The service address: the base followed directly by the segment and "/"
// (a base without a trailing "/" runs straight into the segment).
std::string IndirizzoServizio(std::string_view base, const OperazioneRegistro& operazione);

}  // namespace corvano
