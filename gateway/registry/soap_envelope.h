#pragma once
// The envelope the serializer writes around a request. Its head is replaced
// before sending (ws_security_header.h), so only the body matters: it starts
// exactly with "<SOAP-ENV:Body>" and holds the contract's request element.
#include <string>

#include "gateway/contracts/message.h"
#include "gateway/contracts/service_contract.h"

namespace corvano {

// UTF-8 text, no declaration, no line breaks.
std::string WriteSoapEnvelope(const contracts::ServiceContract& contratto,
                            const contracts::Message& richiesta);

}  // namespace corvano
