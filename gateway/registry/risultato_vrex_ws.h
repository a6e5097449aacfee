#pragma once
// The outcome of one registry call (or VPN step): owned by the search step,
// passed by reference to the search operation that fills it.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvano {

// Codes of CodiceErrore besides the registry's own and a SOAP fault's.
inline constexpr int32_t kTransportFailureCode = -2;  // HTTP transport failure (connection, status, time-out)
inline constexpr int32_t kGenericFailureCode = -3;   // any other failure during the call

struct TRisultatoVrexWs {
    bool Successo = false;
    // The result document (bytes; see result_documents.h), or, for the VPN
    // password change, a code text.
    std::string Risultato;
    int32_t CodiceErrore = 0;
    std::string szErrore;  // UTF-8
    // Set with a transport failure that says the registry could not be
    // reached (see HttpTransportError::Unreachable): the search step waits
    // and tries again instead of counting an attempt.
    bool RegistroIrraggiungibile = false;

    // Stores an error: Successo false, the code and the message.
    void SetError(int32_t codice, std::string_view messaggio, bool irraggiungibile = false) {
        Successo = false;
        CodiceErrore = codice;
        szErrore = std::string(messaggio);
        RegistroIrraggiungibile = irraggiungibile;
    }
};

}  // namespace corvano
