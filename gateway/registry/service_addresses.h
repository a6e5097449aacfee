#pragma once
// The registry services the search operations call: each operation's path
// segment (the service's port type), which base address it is joined to, the
// element name of its result document, the element of the service's answer
// and the label of its failure log line. The table is the one place these
// names are written: the registry stand-in (tools/registry-sim) reads it too,
// without linking the client.
#include <span>
#include <string>
#include <string_view>

namespace corvano {

enum class AddressBase { UrlWebService, UrlWebServiceCambioPassword };

struct RegistryOperation {
    std::string_view operazione;       // e.g. "RicercaAutoveicolo"
    std::string_view segmento;         // path segment = port type of the service
    AddressBase base;
    std::string_view answerElement;    // the element in the Body of the service's answer
    bool reserialized;                 // the result document is re-serialized under answerElement
    std::string_view etichetta;        // label of the failure log line
    bool logStatoRicerca;              // writes the "g_SearchInProgress vale " lines

    // Root of the re-serialized result; empty when the result is the
    // received element or text.
    constexpr std::string_view elementoRisposta() const { return reserialized ? answerElement : std::string_view(); }
};

// One row per registry service, in no particular order.
inline constexpr RegistryOperation kOperations[] = {
    {"RicercaAutoveicolo", "dettaglioAutoveicoloComproprietariTrasferimentiRes", AddressBase::UrlWebService,
     "dettaglioAutoveicoloComproprietariTrasferimentiResResponse", true, "TARGA", true},
    {"RicercaMotoveicolo", "dettaglioMotoveicoloComproprietariTrasferimentiRes", AddressBase::UrlWebService,
     "dettaglioMotoveicoloComproprietariTrasferimentiResResponse", true, "MOTOVEICOLO", false},
    {"RicercaCiclomotore", "dettaglioCiclomotoreConComproprietariTrasferimentiRes", AddressBase::UrlWebService,
     "dettaglioCiclomotoreComproprietariTrasferimentiResResponse", true, "CICLOMOTORE", true},
    {"RicercaRimorchio", "dettaglioRimorchioEsteso", AddressBase::UrlWebService,
     "dettaglioRimorchioEstesoResponse", true, "RIMORCHIO", false},
    {"RicercaTargaProva", "dettaglioTargaProva", AddressBase::UrlWebService,
     "dettaglioTargaProvaResponse", true, "TARGA DI PROVA", false},
    {"RicercaPatente", "dettaglioPatenteAdattamentiEOstativi", AddressBase::UrlWebService,
     "dettaglioPatenteAdattamentiEOstativiResponse", true, "PATENTE", false},
    {"RicercaPersonaFisica", "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita", AddressBase::UrlWebService,
     "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaResponse", false, "PERSONA FISICA", false},
    {"RicercaPersonaGiuridica", "dettaglioPersonaGiuridicaListaVeicoliCompleta", AddressBase::UrlWebService,
     "dettaglioPersonaGiuridicaListaVeicoliCompletaResponse", false, "PERSONA GIURIDICA", false},
    {"VerificaAssicurazione", "verificaCoperturaAssicurativa", AddressBase::UrlWebService,
     "verificaAssicurazioneResponse", true, "ASSICURAZIONE", false},
    {"VerificaAssicurazioneDatiAnagrafici", "verificaCoperturaAssicurativaDatiAnagrafici", AddressBase::UrlWebService,
     "verificaAssicurazioneDatiAnagraficiResponse", true, "ASSICURAZIONE DATI ANAG.", false},
    {"VerificaAssicurazioneRevisione", "verificaCoperturaAssicurativaScadenzaRevisione", AddressBase::UrlWebService,
     "verificaAssicurazioneScadenzaRevisioneResponse", true, "ASSICURAZIONE REVISIONE", false},
    {"RicercaVeicoloEstero", "getCBEOwnerHolderByRegNumAndDate", AddressBase::UrlWebService,
     "GetCBEOwnerHolderByRegNumAndDateForInfoResponse", false, "VEICOLO ESTERO", false},
    {"CambiaPassword", "cambioPassword", AddressBase::UrlWebServiceCambioPassword,
     "rispostaCambioPassword", true, "CHANGE PASSWORD 2", false},
};

std::span<const RegistryOperation> RegistryOperations();

// The row of an operation; throws std::out_of_range for an unknown name.
const RegistryOperation& OperationNamed(std::string_view operazione);

// The service address: the base followed directly by the segment and "/"
// (a base without a trailing "/" runs straight into the segment).
std::string ServiceUrl(std::string_view base, const RegistryOperation& operazione);

}  // namespace corvano
