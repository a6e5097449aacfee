#pragma once
// What the gateway's replies mean, apart from any socket: each function takes
// the reply frame of one command and says which case it is, or why the reply
// is not one the command can have.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/src/frame_codec.h"

namespace corvano::client {

// The command codes and reply statuses of the gateway.
enum GatewayCommand : uint8_t { kSend = 0, kCheck = 1, kGet = 2, kDelete = 3, kTest = 4 };
enum GatewayStatus : uint8_t { kNotPresent = 1, kDone = 2, kPending = 3 };
// The VPN service's (Lunvek) command codes; its statuses are kNotPresent (failed) and kDone.
enum VpnCommand : uint8_t { kVpnTest = 0, kVpnConnect = 1, kVpnStop = 2 };
inline constexpr std::string_view kTestReply = "RISPOSTA AL TEST DI CONNESSIONE";
inline constexpr std::string_view kDeleteSuffix = " ELIMINAZIONE RIUSCITA";

// Thrown for a reply the command cannot have.
struct MalformedReply {
    std::string message;
};

// One search of a GET reply, its texts in UTF-8.
struct SearchResult {
    std::string list;          // "Fast" or "Slow"
    std::string id;            // Ricerca id
    std::string state;         // Ricerca stato
    std::string kind;          // TipoRicerca tipo
    std::string esitoState;    // Esito stato as written
    std::string esito;         // Esito text as written
    std::string document;      // a success's result document, decoded (see ResultDocument)
    long errorCode = 0;        // a failure's code (0 when its text has another form)
    std::string errorMessage;  // a failure's message (or its whole text)
    bool hasErrorForm = false; // the failure text is "<![CDATA[CODE - MESSAGE]]>"
    std::string ricercaXml;    // the whole element
    // The fields a client sent: "DataRichiesta", "Targa.numero", ...
    std::vector<std::pair<std::string, std::string>> fields;

    const std::string& Field(std::string_view name) const;
};

// What a lookup (CHECK, or GET without a result) answered.
enum class Lookup { Ready, Pending, NotPresent };

void ExpectCommand(const Frame& reply, uint8_t command);
void DecodeTest(const Frame& reply);
// SEND: the identifier ("" for a document without searches); throws
// SendRejected for status 1 (nothing stored).
struct SendRejected {
    std::string reason;
};
std::string DecodeSend(const Frame& reply);
Lookup DecodeCheck(const Frame& reply);
// GET: Ready with the searches of the reply (exactly one), or the lookup case.
Lookup DecodeGet(const Frame& reply, std::vector<SearchResult>& results);
void DecodeDelete(const Frame& reply, std::string_view requestText);
void DecodeVpnTest(const Frame& reply);
// CONNECT: the reply's status (2 up, 1 not up) and its text in UTF-8.
int DecodeVpnConnect(const Frame& reply, std::string& text);
void DecodeVpnStop(const Frame& reply);

// Throws MalformedReply when text holds a NUL byte (a C string would lose
// the rest of it) or, with xml, another control character XML 1.0 forbids.
void ExpectPlainText(std::string_view what, std::string_view text, bool xml);

// The searches of a GET reply's text (Windows-1252 bytes). Throws MalformedReply.
std::vector<SearchResult> ReadGetReplyText(std::string_view windows1252);

// A success's Esito text as the result document in UTF-8: its characters
// taken back to the bytes they stood for (Windows-1252, the five bytes it
// leaves undefined as U+0081, U+008D, U+008F, U+0090, U+009D); when those
// bytes are UTF-8 (the re-serialized form), the document is those bytes;
// otherwise it is the text as it stands (the single-byte forms). An XML
// declaration's encoding then reads UTF-8.
std::string ResultDocument(std::string_view esitoUtf8);

// "<![CDATA[" CODE " - " MESSAGE "]]>".
bool ParseErrorForm(std::string_view esito, long& code, std::string& message);

bool IsValidUtf8(std::string_view s);
// A request identifier: "{" 8-4-4-4-12 hexadecimal digits "}".
bool IsRequestId(std::string_view s);

}  // namespace corvano::client
