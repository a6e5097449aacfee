// A registry's HTTP response body, read as the SOAP call core reads it: a
// fault gives its code and faultstring; anything else is read by every
// contract's response reader. The raw bytes also go to the faultstring
// reader directly, which must refuse bad text with an exception only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "gateway/contracts/message.h"
#include "gateway/contracts/type_registry.h"
#include "gateway/contracts/xml_reader.h"
#include "gateway/registry/soap_fault.h"

namespace {

using corvano::contracts::Message;
using corvano::contracts::ValueKind;

// Reads every field of an object and of the objects below it.
std::size_t Walk(const Message& m, int depth = 0) {
    if (depth > 64) std::abort();  // the reader builds only what the types nest
    std::size_t n = m.CapturedText().size();
    if (m.IsList()) {
        for (std::size_t i = 0; i < m.ItemCount(); ++i) {
            if (m.Type().itemKind == ValueKind::Message || m.Type().itemKind == ValueKind::List)
                n += Walk(m.Item(i), depth + 1);
            else
                n += m.ItemText(i).size();
        }
        return n;
    }
    for (const auto& field : m.Type().fields) {
        const std::string_view name = field.xmlName;
        const bool nested = field.kind == ValueKind::Message || field.kind == ValueKind::List;
        if (field.Repeated()) {
            if (nested) {
                for (const Message* item : m.Items(name)) n += Walk(*item, depth + 1);
            } else {
                for (const std::string& t : m.Texts(name)) n += t.size();
            }
        } else if (nested) {
            if (const Message* child = m.Find(name)) n += Walk(*child, depth + 1);
        } else {
            n += m.Get(name).size() + (m.IsSet(name) ? 1 : 0);
        }
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvano::contracts::InitializeContractTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    try {
        (void)corvano::EstraiFaultString(body);
    } catch (const std::runtime_error&) {
    }

    pugi::xml_document response;
    if (!response.load_buffer(body.data(), body.size())) return 0;
    try {
        corvano::ThrowIfFault(response);
    } catch (const corvano::ESoapFault& fault) {
        (void)corvano::FaultCodeOf(fault.FaultCode());
        try {
            (void)corvano::EstraiFaultString(fault.FaultXml());
        } catch (const std::runtime_error&) {
            std::abort();  // the fault came out of a well-formed document
        }
        return 0;
    }
    for (const auto& contract : corvano::contracts::ContractTables().Contracts()) {
        try {
            const Message reply = corvano::contracts::ReadResponse(response, contract);
            volatile std::size_t n = Walk(reply);
            (void)n;
        } catch (const corvano::contracts::ContractError&) {
        }
    }
    return 0;
}
