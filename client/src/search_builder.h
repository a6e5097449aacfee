#pragma once
// Ricerche documents built from a kind of search and named fields.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvano::client {

struct BuiltSearch {
    int list = 0;  // 0 Fast, 1 Slow
    int kind = 0;  // CORVANO_CAR ... CORVANO_VPN_PASSWORD_CHANGE
    std::map<std::string, std::string> fields;  // "Targa.numero" -> value (UTF-8)
};

// Thrown for a search that cannot be built; the message says why.
struct BuildError {
    std::string message;
};

// The search checked and completed: the kind's fixed members filled in, its
// required ones present, every name known, every value UTF-8 that XML can carry.
BuiltSearch MakeSearch(int list, int kind, const std::vector<std::pair<std::string, std::string>>& fields);

// True for a member of Credenziali.
bool IsCredentialName(std::string_view name);

// The whole document as UTF-8 text. Members the searches leave unset take
// the credentials, DataRichiesta takes today's date.
std::string BuildDocument(const std::vector<BuiltSearch>& searches,
                          const std::map<std::string, std::string>& credentials, const std::string& today);

// Today's local date as DD/MM/YYYY.
std::string TodayText();

// Lunvek's CONNECT text, the richiestaConnessioneVpn document. Values are
// escaped; every character outside ASCII is written as a character
// reference, so the text reads the same whatever code page the service
// assumes. A byte that starts no UTF-8 sequence stands for itself.
std::string VpnConnectionRequest(std::string_view userUtf8, std::string_view passwordUtf8);

// Checks that text is UTF-8 made of characters XML 1.0 allows; throws BuildError.
void CheckXmlText(std::string_view name, std::string_view text);

}  // namespace corvano::client
