#pragma once
// The contract tables: every type of every registry contract with its fields,
// flags and namespace, and the thirteen service descriptions. Built once, on
// the first call of ContractTables() (start-up calls InitializeContractTables),
// and read-only afterwards, so any thread may read it.
//
// Types are scoped by contract, as the registry's schemas declare them: the
// same name may have different fields in different contracts (the vehicle
// and the short forms of DatiResidenzaType, the two LoginType).
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/contracts/message_model.h"
#include "gateway/contracts/service_contract.h"

namespace corvano::contracts {

class TypeRegistry {
public:
    TypeRegistry() = default;
    TypeRegistry(TypeRegistry&&) noexcept = default;  // a deque keeps its elements in place when moved
    TypeRegistry& operator=(TypeRegistry&&) noexcept = default;
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    // The type `name` as the contract (port type) declares it; base and named
    // text types are found from every contract. nullptr when unknown.
    const TypeInfo* FindType(std::string_view contract, std::string_view name) const;
    // As FindType, throwing ContractError when unknown.
    const TypeInfo& Type(std::string_view contract, std::string_view name) const;
    // Every type a contract declares, in registration order.
    std::vector<const TypeInfo*> TypesOf(std::string_view contract) const;

    // A contract by port type, operation or request element; nullptr when unknown.
    const ServiceContract* FindContract(std::string_view name) const;
    // As FindContract, throwing ContractError when unknown.
    const ServiceContract& Contract(std::string_view name) const;
    const std::deque<ServiceContract>& Contracts() const { return contracts_; }

private:
    friend class TypeTableBuilder;
    using Scope = std::map<std::string, TypeInfo*, std::less<>>;
    std::deque<TypeInfo> types_;
    std::map<std::string, Scope, std::less<>> scopes_;  // "" holds the base types
    std::map<std::string, std::vector<const TypeInfo*>, std::less<>> order_;
    std::deque<ServiceContract> contracts_;
};

// The tables of all contracts (built on first use, thread-safe).
const TypeRegistry& ContractTables();
// Builds the tables now, so that a fault in them shows at start-up.
void InitializeContractTables();
// Builds a fresh copy of the tables (tests).
TypeRegistry BuildContractTables();

}  // namespace corvano::contracts
