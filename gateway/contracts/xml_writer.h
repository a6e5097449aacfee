#pragma once
// Writing message objects as XML.
//
// Which fields appear (both forms): fields in declared order; an optional
// field only when its "set" mark is set; an empty text, an empty byte string
// and an absent value (message, list, date, dateTime, decimal) are left out,
// never written as empty or nil elements; a present message object is always
// written, even with no field written (an empty element); int, long, boolean
// and enumeration fields are always written (enumerations by XML name,
// booleans "true"/"false", bytes as base64). A repeated field is one element
// per item; a list-type field is one element holding one item element per item.
//
// Request form (WriteRequest): every element is qualified with the namespace
// of the type that declares it, unless the field is unqualified. Namespaces
// are bound to the prefixes ns1, ns2... declared on the top element, so an
// element without a prefix is in no namespace.
//
// Result form (WriteResultElement): the root element carries its own name as
// its default namespace; the elements below it carry no prefix and no
// declaration, so they inherit that default namespace.
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "gateway/contracts/message.h"
#include "gateway/contracts/registry_namespaces.h"
#include "gateway/contracts/service_contract.h"

namespace corvano::contracts {

// Appends the contract's request element, holding the request object, to
// `parent` (the SOAP body). Returns the new element.
pugi::xml_node WriteRequest(pugi::xml_node parent, const ServiceContract& contract,
                            const Message& request,
                            const RegistryNamespaces& namespaces = CurrentRegistryNamespaces());

// Appends `message` as the element `elementName` in namespace `elementNs`,
// qualified as in WriteRequest.
pugi::xml_node WriteQualifiedElement(pugi::xml_node parent, const Message& message,
                                     std::string_view elementName, NamespaceId elementNs,
                                     const RegistryNamespaces& namespaces);

// Appends `message` in the result form under `elementName`.
pugi::xml_node WriteResultElement(pugi::xml_node parent, const Message& message,
                                  std::string_view elementName);

// The result form as text (UTF-8, no prolog, no line breaks: every CR LF pair
// removed). This is the text that follows the prolog of a result document.
std::string ResultElementText(const Message& message, std::string_view elementName);

// The XML text of an element with its attributes and descendants, unindented.
std::string ElementText(pugi::xml_node element);

}  // namespace corvano::contracts
