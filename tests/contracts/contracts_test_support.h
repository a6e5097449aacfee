#pragma once
// Helpers shared by the contracts tests.
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "gateway/contracts/message.h"
#include "gateway/contracts/service_contract.h"

namespace corvano::contracts::testing {

// The text of a fixture file of tests/fixtures/contracts.
std::string FixtureText(const std::string& name);
// Parses XML text (default options: whitespace-only text between elements is dropped).
void Parse(pugi::xml_document& document, std::string_view text);
// The unindented text of the document element of an XML text.
std::string Compact(std::string_view xml);
// The request element the contract writes for `request`, with the default namespaces.
std::string RequestText(const ServiceContract& contract, const Message& request);
// The result form expected for a received response element: the same elements
// by local name and the same texts, attributes dropped, the root carrying its
// own name as default namespace.
std::string ResultFormOf(pugi::xml_node received, std::string_view rootName);
// Reads a response given as the text of its response element (no envelope).
Message ReadResponseText(const ServiceContract& contract, std::string_view elementXml);
// The contract by port type, from the shared tables.
const ServiceContract& ContractOf(std::string_view portType);

}  // namespace corvano::contracts::testing
