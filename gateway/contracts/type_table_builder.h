#pragma once
// The notation in which the contract table files declare their types:
//
//   b.BeginContract("dettaglioTargaProva", NamespaceId::Infows);
//   b.Record("TargaType").F("numeroTarga", "VarCharOtto");
//   b.List("ListaNoteType", "nota", "text");
//   b.Enumeration("OrigineNascitaType", {"I", "E"});
//   b.Contract({...});
//   b.EndContract();
//
// Field types are named as in the type lines: a base type ("text", "date",
// "dateTime", "decimal", "int", "long", "boolean", "bytes"), a named text type
// ("VarCharOtto", "StringOf50Type"...), or a type of the same contract. Names
// are resolved when the contract ends; an unknown name is a fault of the
// tables and throws ContractError.
#include <initializer_list>
#include <string>
#include <vector>

#include "gateway/contracts/type_registry.h"

namespace corvano::contracts {

class RecordBuilder {
public:
    explicit RecordBuilder(TypeInfo& type, unsigned extraFlags) : type_(&type), extraFlags_(extraFlags) {}
    // A field whose identifier is its XML name.
    RecordBuilder& F(const std::string& xmlName, const std::string& typeName, unsigned flags = kMandatory);
    // A field whose identifier differs from its XML name (e.g. direttivaECE-ONU).
    RecordBuilder& Renamed(const std::string& xmlName, const std::string& identifier,
                           const std::string& typeName, unsigned flags = kMandatory);
    // The first `count` fields (all when 0) of a record declared earlier in the contract.
    RecordBuilder& FieldsOf(const TypeInfo& other, size_t count = 0);

    const TypeInfo& Type() const { return *type_; }

private:
    TypeInfo* type_;
    unsigned extraFlags_;
};

class TypeTableBuilder {
public:
    explicit TypeTableBuilder(TypeRegistry& registry);

    // Types registered until EndContract belong to this contract (its port type).
    // remotable: the types keep their captured element text.
    // allUnqualified: every field and list item is written in no namespace.
    void BeginContract(const std::string& contract, NamespaceId ns, bool remotable = false,
                       bool allUnqualified = false);
    RecordBuilder Record(const std::string& name, const std::string& xmlName = {});
    void List(const std::string& name, const std::string& itemElement, const std::string& itemType,
              const std::string& itemTypeXmlName = {});
    // Values whose identifier is their XML name.
    void Enumeration(const std::string& name, std::initializer_list<const char*> xmlNames);
    void Enumeration(const std::string& name, std::vector<EnumValue> values,
                     const std::string& xmlName = {});
    // A named simple type of the contract (e.g. FileType, bytes).
    void Simple(const std::string& name, ValueKind kind);
    // The service description; its request and response type names are
    // resolved when the contract ends, and the endpoint names are derived
    // from the port type where left empty.
    void Contract(ServiceContract contract);
    void EndContract();

    // A type already registered in the current contract (for FieldsOf).
    const TypeInfo& Declared(const std::string& name) const;

private:
    TypeInfo& NewType(const std::string& name, TypeKind kind);
    const TypeInfo& Resolve(const std::string& typeName) const;

    TypeRegistry* registry_;
    std::string contract_;
    NamespaceId ns_ = NamespaceId::None;
    bool remotable_ = false;
    bool allUnqualified_ = false;
    std::vector<TypeInfo*> pending_;
    std::vector<ServiceContract*> pendingContracts_;
};

}  // namespace corvano::contracts
