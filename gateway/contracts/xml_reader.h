#pragma once
// Reading message objects from a response.
//
// Field by field, in declared order, the child element with the field's XML
// name is looked up (by local name, whatever its prefix and position) and read
// into the field, which gets its "set" mark; elements the type does not list
// are ignored; a field without an element stays as created. A nil element
// (xsi:nil="true") leaves its field absent and unmarked. A repeated field
// collects every element of its name in document order; a list-type field
// collects the item elements of its one element.
//
// Values: enumerations must match an XML name of their list (an empty element
// gives the first value); booleans accept true/false/1/0 in any letter case;
// dates and dateTimes must be valid XML Schema values and are kept exactly as
// received; decimals are kept as received; bytes are base64; int and long are
// decimal digits (an empty element reads as 0). Any value that breaks these
// rules fails the read of the whole response with ContractError.
//
// Objects of types that keep their captured element text (person and company
// contracts) store the text of their element before their fields are read.
#include <string_view>

#include <pugixml.hpp>

#include "gateway/contracts/message.h"
#include "gateway/contracts/service_contract.h"

namespace corvano::contracts {

// Reads `element` as an object of `type`.
Message ReadMessage(pugi::xml_node element, const TypeInfo& type);

// Finds the contract's response element (by local name) at or below `body`
// (the SOAP body, or the whole envelope) and reads it. Throws ContractError
// when the element is not there.
Message ReadResponse(pugi::xml_node body, const ServiceContract& contract);

// The first element at or below `node` whose local name is `localName`; an
// empty node when there is none.
pugi::xml_node FindElementByLocalName(pugi::xml_node node, std::string_view localName);

}  // namespace corvano::contracts
