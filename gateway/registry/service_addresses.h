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

enum class BaseIndirizzo { UrlWebService, UrlWebServiceCambioPassword };

struct OperazioneRegistro {
    std::string_view operazione;       // e.g. "RicercaAutoveicolo"
    std::string_view segmento;         // path segment = port type of the service
    BaseIndirizzo base;
    std::string_view answerElement;    // the element in the Body of the service's answer
    bool reserialized;                 // the result document is re-serialized under answerElement
    std::string_view etichetta;        // label of the failure log line
    bool logStatoRicerca;              // writes the "g_SearchInProgress vale " lines

    // Root of the re-serialized result; empty when the result is the
    // received element or text.
    constexpr std::string_view elementoRisposta() const { return reserialized ? answerElement : std::string_view(); }
};

// One row per registry service, in no particular order.
inline constexpr OperazioneRegistro kOperazioni[] = {
    {"RicercaAutoveicolo", "dettaglioAutoveicoloComproprietariTrasferimentiRes", BaseIndirizzo::UrlWebService,
     "dettaglioAutoveicoloComproprietariTrasferimentiResResponse", true, "TARGA", true},
    {"RicercaMotoveicolo", "dettaglioMotoveicoloComproprietariTrasferimentiRes", BaseIndirizzo::UrlWebService,
     "dettaglioMotoveicoloComproprietariTrasferimentiResResponse", true, "MOTOVEICOLO", false},
    {"RicercaCiclomotore", "dettaglioCiclomotoreConComproprietariTrasferimentiRes", BaseIndirizzo::UrlWebService,
     "dettaglioCiclomotoreComproprietariTrasferimentiResResponse", true, "CICLOMOTORE", true},
    {"RicercaRimorchio", "dettaglioRimorchioEsteso", BaseIndirizzo::UrlWebService,
     "dettaglioRimorchioEstesoResponse", true, "RIMORCHIO", false},
    {"RicercaTargaProva", "dettaglioTargaProva", BaseIndirizzo::UrlWebService,
     "dettaglioTargaProvaResponse", true, "TARGA DI PROVA", false},
    {"RicercaPatente", "dettaglioPatenteAdattamentiEOstativi", BaseIndirizzo::UrlWebService,
     "dettaglioPatenteAdattamentiEOstativiResponse", true, "PATENTE", false},
    {"RicercaPersonaFisica", "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita", BaseIndirizzo::UrlWebService,
     "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaResponse", false, "PERSONA FISICA", false},
    {"RicercaPersonaGiuridica", "dettaglioPersonaGiuridicaListaVeicoliCompleta", BaseIndirizzo::UrlWebService,
     "dettaglioPersonaGiuridicaListaVeicoliCompletaResponse", false, "PERSONA GIURIDICA", false},
    {"VerificaAssicurazione", "verificaCoperturaAssicurativa", BaseIndirizzo::UrlWebService,
     "verificaAssicurazioneResponse", true, "ASSICURAZIONE", false},
    {"VerificaAssicurazioneDatiAnagrafici", "verificaCoperturaAssicurativaDatiAnagrafici", BaseIndirizzo::UrlWebService,
     "verificaAssicurazioneDatiAnagraficiResponse", true, "ASSICURAZIONE DATI ANAG.", false},
    {"VerificaAssicurazioneRevisione", "verificaCoperturaAssicurativaScadenzaRevisione", BaseIndirizzo::UrlWebService,
     "verificaAssicurazioneScadenzaRevisioneResponse", true, "ASSICURAZIONE REVISIONE", false},
    {"RicercaVeicoloEstero", "getCBEOwnerHolderByRegNumAndDate", BaseIndirizzo::UrlWebService,
     "GetCBEOwnerHolderByRegNumAndDateForInfoResponse", false, "VEICOLO ESTERO", false},
    {"CambiaPassword", "cambioPassword", BaseIndirizzo::UrlWebServiceCambioPassword,
     "rispostaCambioPassword", true, "CHANGE PASSWORD 2", false},
};

std::span<const OperazioneRegistro> OperazioniRegistro();

// The row of an operation; throws std::out_of_range for an unknown name.
const OperazioneRegistro& Operazione(std::string_view operazione);

// The service address: the base followed directly by the segment and "/"
// (a base without a trailing "/" runs straight into the segment).
std::string IndirizzoServizio(std::string_view base, const OperazioneRegistro& operazione);

}  // namespace corvano
