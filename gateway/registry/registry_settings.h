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
//                       a private certificate): with it, nothing of the system
//                       store (bundle or certificate directory) is trusted. A
//                       relative path is taken from the executable's folder.
//                       Empty: the system store.
//   DimensioneMassimaRisposta
//                       the largest registry answer read, in bytes (a "K" or
//                       "M" suffix counts KiB or MiB); default 64M. A longer
//                       answer is cut off there and the attempt fails as a
//                       transport failure (-2) that names the limit.
//   FormaRisultato      how the re-serialized result documents (vehicles,
//                       licence, insurance, registry password) are written
//                       after their ISO-8859-1 prolog: "UTF-8" (default, the
//                       form existing clients decode: the UTF-8 bytes of the
//                       document, each carried as one Windows-1252 character)
//                       or "ISO-8859-1" (the bytes the prolog names, other
//                       characters as "&#NNN;").
//
//   IndirizziRegistroAmmessi
//                       the registry addresses the gateway may call, as a
//                       comma-separated list of prefixes
//                       ("https://ws.registro.example/Info-ws-sh/"). Every
//                       search carries its own base addresses; with a list
//                       set, a search whose address, as libcurl reads it, is
//                       under none of the prefixes (same scheme, host and
//                       port, path starting with the prefix's segments) fails
//                       without any call; see registry_address.h, whose
//                       rules also apply without a list. Empty: every address.
//                       An entry that is not an address makes the reading fail.
//
// Time-outs are whole numbers of seconds greater than zero, the size a whole
// number greater than zero; any other text (and any other FormaRisultato)
// makes the reading fail with a message naming the key.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvano {

inline constexpr long kDefaultConnectTimeout = 60;
inline constexpr long kDefaultCallTimeout = 300;
inline constexpr size_t kDimensioneMassimaRispostaDefault = size_t{64} << 20;

// The form of the re-serialized result documents (see FormaRisultato above).
enum class FormaRisultato { Utf8, Iso88591 };

struct RegistrySettings {
    long TimeoutConnessione = kDefaultConnectTimeout;  // seconds
    long TimeoutChiamata = kDefaultCallTimeout;        // seconds
    std::filesystem::path CAFile;                          // empty: system store
    std::vector<std::string> IndirizziAmmessi;             // empty: every address
    size_t DimensioneMassimaRisposta = kDimensioneMassimaRispostaDefault;  // bytes
    FormaRisultato Form = FormaRisultato::Utf8;
};

// Reads the settings from `iniFile`; a missing file or key gives the default.
// Throws std::runtime_error for a time-out that is not a positive number.
RegistrySettings ReadRegistrySettings(const std::filesystem::path& iniFile);
// The same from "VrexWsService.ini" beside the executable.
RegistrySettings ReadRegistrySettings();

}  // namespace corvano
