#include "gateway/registry/service_addresses.h"

#include <stdexcept>

namespace corvano {

namespace {

using enum BaseIndirizzo;

constexpr OperazioneRegistro kOperazioni[] = {
    {"RicercaAutoveicolo", "dettaglioAutoveicoloComproprietariTrasferimentiRes", UrlWebService,
     "dettaglioAutoveicoloComproprietariTrasferimentiResResponse", "TARGA", true},
    {"RicercaMotoveicolo", "dettaglioMotoveicoloComproprietariTrasferimentiRes", UrlWebService,
     "dettaglioMotoveicoloComproprietariTrasferimentiResResponse", "MOTOVEICOLO", false},
    {"RicercaCiclomotore", "dettaglioCiclomotoreConComproprietariTrasferimentiRes", UrlWebService,
     "dettaglioCiclomotoreComproprietariTrasferimentiResResponse", "CICLOMOTORE", true},
    {"RicercaRimorchio", "dettaglioRimorchioEsteso", UrlWebService, "dettaglioRimorchioEstesoResponse",
     "RIMORCHIO", false},
    {"RicercaTargaProva", "dettaglioTargaProva", UrlWebService, "dettaglioTargaProvaResponse",
     "TARGA DI PROVA", false},
    {"RicercaPatente", "dettaglioPatenteAdattamentiEOstativi", UrlWebService,
     "dettaglioPatenteAdattamentiEOstativiResponse", "PATENTE", false},
    {"RicercaPersonaFisica", "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita",
     UrlWebService, "", "PERSONA FISICA", false},
    {"RicercaPersonaGiuridica", "dettaglioPersonaGiuridicaListaVeicoliCompleta", UrlWebService, "",
     "PERSONA GIURIDICA", false},
    {"VerificaAssicurazione", "verificaCoperturaAssicurativa", UrlWebService,
     "verificaAssicurazioneResponse", "ASSICURAZIONE", false},
    {"VerificaAssicurazioneDatiAnagrafici", "verificaCoperturaAssicurativaDatiAnagrafici", UrlWebService,
     "verificaAssicurazioneDatiAnagraficiResponse", "ASSICURAZIONE DATI ANAG.", false},
    {"VerificaAssicurazioneRevisione", "verificaCoperturaAssicurativaScadenzaRevisione", UrlWebService,
     "verificaAssicurazioneScadenzaRevisioneResponse", "ASSICURAZIONE REVISIONE", false},
    {"RicercaVeicoloEstero", "getCBEOwnerHolderByRegNumAndDate", UrlWebService, "", "VEICOLO ESTERO",
     false},
    {"CambiaPassword", "cambioPassword", UrlWebServiceCambioPassword, "rispostaCambioPassword",
     "CHANGE PASSWORD 2", false},
};

}  // namespace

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
