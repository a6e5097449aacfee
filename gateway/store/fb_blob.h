#pragma once
// Blobs are written and read whole, within a transaction.
#include "gateway/store/fb_client.h"

#include <string>
#include <string_view>

namespace corvano {

class FbTransaction;

// Creates a blob holding `content` and returns its id, to be bound as a parameter.
ISC_QUAD FbWriteBlob(FbTransaction& tra, std::string_view content);
std::string FbReadBlob(FbTransaction& tra, ISC_QUAD id);

}  // namespace corvano
