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
//   IndirizziRegistroAmmessi
//                       the registry addresses the gateway may call, as a
//                       comma-separated list of prefixes
//                       ("https://ws.registro.example/Info-ws-sh/"). Every
//                       search carries its own base addresses; with a list
//                       set, a search whose address starts with none of the
//                       prefixes fails without any call. Empty: every address.
//
// Time-outs are whole numbers of seconds greater than zero; any other text
// makes the reading fail with a message naming the key.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvano {

inline constexpr long kTimeoutConnessioneDefault = 60;
inline constexpr long kTimeoutChiamataDefault = 300;

struct ImpostazioniRegistro {
    long TimeoutConnessione = kTimeoutConnessioneDefault;  // seconds
    long TimeoutChiamata = kTimeoutChiamataDefault;        // seconds
    std::filesystem::path CAFile;                          // empty: system store
    std::vector<std::string> IndirizziAmmessi;             // empty: every address
};

// True when `indirizzo` may be called: the list is empty, or the address
// starts with one of its prefixes (letter case aside) and, unless the prefix
// ends in "/", goes on with "/", ":", "?" or ends there; so the prefix
// "https://ws.registro.example" admits neither
// "https://ws.registro.example.other.net/" nor "https://ws.registro.example@other.net/".
bool IndirizzoRegistroAmmesso(const std::vector<std::string>& prefissi, std::string_view indirizzo);

// Reads the settings from `iniFile`; a missing file or key gives the default.
// Throws std::runtime_error for a time-out that is not a positive number.
ImpostazioniRegistro LeggiImpostazioniRegistro(const std::filesystem::path& iniFile);
// The same from "VrexWsService.ini" beside the executable.
ImpostazioniRegistro LeggiImpostazioniRegistro();

}  // namespace corvano
