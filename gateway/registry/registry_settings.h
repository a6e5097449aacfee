#pragma once
// Transport settings of the registry calls, read from section "VREX" of
// "VrexWsService.ini" beside the executable for every request object:
//
//   TimeoutConnessione  seconds allowed to open the connection (TCP and TLS
//                       handshake); default 60.
//   TimeoutChiamata     seconds allowed for the whole call, from connecting to
//                       the last byte of the answer; default 300.
//   CAFile              PEM file of the certificate authorities that HTTPS
//                       trusts instead of the system store (for a registry with
//                       a private certificate). A relative path is taken from
//                       the executable's folder. Empty: the system store.
//
// Time-outs are whole numbers of seconds greater than zero; any other text
// makes the reading fail with a message naming the key.
#include <filesystem>
#include <string>

namespace corvano {

inline constexpr long kTimeoutConnessioneDefault = 60;
inline constexpr long kTimeoutChiamataDefault = 300;

struct ImpostazioniRegistro {
    long TimeoutConnessione = kTimeoutConnessioneDefault;  // seconds
    long TimeoutChiamata = kTimeoutChiamataDefault;        // seconds
    std::filesystem::path CAFile;                          // empty: system store
};

// Reads the settings from `iniFile`; a missing file or key gives the default.
// Throws std::runtime_error for a time-out that is not a positive number.
ImpostazioniRegistro LeggiImpostazioniRegistro(const std::filesystem::path& iniFile);
// The same from "VrexWsService.ini" beside the executable.
ImpostazioniRegistro LeggiImpostazioniRegistro();

}  // namespace corvano
