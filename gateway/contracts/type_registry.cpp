/*
 * Implements lookups over the contract tables and the builder that fills them. TypeTableBuilder
 * writes straight into the TypeRegistry it is given. BeginContract opens a scope; Record, List,
 * Enumeration and Simple file TypeInfo entries that name their field and item types as strings;
 * Contract adds a service description. EndContract turns every pending name into a TypeInfo
 * pointer and checks that request and response are records. Types and contracts sit in deques, so
 * the pointers kept in scopes, order lists, fields and pending lists stay valid as entries are
 * added. Every lookup tries the contract's own scope before the "" scope of base types.
 */
#include "gateway/contracts/type_registry.h"

#include "gateway/contracts/contract_tables.h"
#include "gateway/contracts/type_table_builder.h"

namespace corvano::contracts {

// ---------------------------------------------------------------- registry

const TypeInfo* TypeRegistry::FindType(std::string_view contract, std::string_view name) const {
    // The contract scope is searched before the base scope, so a contract type with a base type's
    // name hides it. A contract with no scope simply falls through to the base types.
    for (std::string_view scope : {contract, std::string_view()}) {
        auto s = scopes_.find(scope);
        if (s == scopes_.end()) continue;
        auto t = s->second.find(name);
        if (t != s->second.end()) return t->second;
    }
    return nullptr;
}

const TypeInfo& TypeRegistry::Type(std::string_view contract, std::string_view name) const {
    const TypeInfo* type = FindType(contract, name);
    if (type == nullptr)
        throw ContractError("Tipo " + std::string(name) + " sconosciuto nel contratto " +
                            std::string(contract));
    return *type;
}

std::vector<const TypeInfo*> TypeRegistry::TypesOf(std::string_view contract) const {
    auto it = order_.find(contract);
    // Returns a copy of the order list, empty for an unknown contract.
    return it == order_.end() ? std::vector<const TypeInfo*>() : it->second;
}

const ServiceContract* TypeRegistry::FindContract(std::string_view name) const {
    // Two passes, so a port-type match in any contract wins over an operation or request-element
    // match found earlier in the list. The contract of RegisterCiclomotore, whose port type and
    // operation differ, is found by either name.
    for (const ServiceContract& c : contracts_)
        if (c.portType == name) return &c;
    for (const ServiceContract& c : contracts_)
        if (c.operation == name || c.requestElement == name) return &c;
    return nullptr;
}

const ServiceContract& TypeRegistry::Contract(std::string_view name) const {
    const ServiceContract* contract = FindContract(name);
    if (contract == nullptr) throw ContractError("Servizio " + std::string(name) + " sconosciuto");
    return *contract;
}

std::string ServiceContract::DefaultServiceAddress(std::string_view host) const {
    return std::string(defaultServiceHttps ? "https://" : "http://") + std::string(host) +
           defaultServicePath;
}

// ---------------------------------------------------------------- builder

RecordBuilder& RecordBuilder::F(const std::string& xmlName, const std::string& typeName,
                                unsigned flags) {
    return Renamed(xmlName, xmlName, typeName, flags);
}

RecordBuilder& RecordBuilder::Renamed(const std::string& xmlName, const std::string& identifier,
                                      const std::string& typeName, unsigned flags) {
    // Duplicates are detected by XML name only, within this one record; two fields with different
    // XML names may still share an identifier.
    for (const FieldInfo& f : type_->fields)
        if (f.xmlName == xmlName)
            throw ContractError("Campo " + xmlName + " ripetuto nel tipo " + type_->name);
    FieldInfo field;
    field.identifier = identifier;
    field.xmlName = xmlName;
    field.typeName = typeName;
    // extraFlags_ is fixed by the Record call that made this builder: kUnqualified in an
    // allUnqualified contract and kMandatory otherwise. It is ORed into every field, including
    // those copied by FieldsOf.
    field.flags = flags | extraFlags_;
    // For example "TargaType.numeroTarga".
    field.valueName = type_->name + "." + xmlName;
    // The index is taken before the push, so it is the new field's position: the first field maps
    // to 0.
    type_->fieldByXmlName.emplace(xmlName, static_cast<int>(type_->fields.size()));
    type_->fields.push_back(std::move(field));
    return *this;
}

RecordBuilder& RecordBuilder::FieldsOf(const TypeInfo& other, size_t count) {
    // A count of 0 means all fields, and copying stops at count, so FieldsOf(x, 3) takes fields 0
    // to 2. Only names and flags are copied, not resolved type pointers, so the source record may
    // itself still be unresolved.
    if (count == 0) count = other.fields.size();
    if (count > other.fields.size())
        throw ContractError("Il tipo " + other.name + " ha meno di " + std::to_string(count) + " campi");
    for (size_t i = 0; i < count; ++i) {
        const FieldInfo& f = other.fields[i];
        // Goes through Renamed, so a copied XML name that the record already has throws, and the
        // source field's identifier is kept.
        Renamed(f.xmlName, f.identifier, f.typeName, f.flags);
    }
    return *this;
}

TypeTableBuilder::TypeTableBuilder(TypeRegistry& registry) : registry_(&registry) {
    struct Base {
        const char* name;
        ValueKind kind;
    };
    static const Base kBase[] = {
        {"text", ValueKind::Text},         {"date", ValueKind::Date},
        {"dateTime", ValueKind::DateTime}, {"decimal", ValueKind::Decimal},
        {"int", ValueKind::Int},           {"long", ValueKind::Long},
        {"boolean", ValueKind::Boolean},   {"bytes", ValueKind::Bytes},
    };
    // Named text types of the registry's schemas; the gateway checks no length.
    static const char* const kNamedText[] = {
        "CharDue", "CharCinque", "CharSette", "CharOtto", "CharUndici", "CharSedici",
        "VarCharTre", "VarCharOtto", "VarCharDieci", "VarCharSedici", "VarCharVenti",
        "VarCharVentidue", "VarCharTrentacinque", "VarCharTrentacinqueMinLengthZero",
        "VarCharQuarantacinque", "StringOf5Type", "StringOf7Type", "StringOf12Type",
        "StringOf15Type", "StringOf25Type", "StringOf36Type", "StringOf40Type",
        "StringOf50Type", "StringOf80Type", "StringOf200Type", "StringOf240Type",
        "numeroPatente", "numeroCIG", "numeroCAP", "numeroCartaQualificazioneConducenteItaliana",
        "numeroCertificatoFormazioneProfessionale", "cin", "nota",
    };
    // The base and named text types go into the "" scope once per registry. A second builder on
    // the same registry finds that scope and adds nothing, since repeating them would throw in
    // NewType.
    if (registry_->scopes_.count("") != 0) return;
    // With contract_ empty, NewType files these types under "" with NamespaceId::None. They also
    // stay in pending_ until the first EndContract, which passes over them because they have no
    // fields and are not lists.
    contract_.clear();
    for (const Base& b : kBase) Simple(b.name, b.kind);
    for (const char* name : kNamedText) Simple(name, ValueKind::Text);
}

void TypeTableBuilder::BeginContract(const std::string& contract, NamespaceId ns, bool remotable,
                                     bool allUnqualified) {
    // Contracts cannot nest: the previous one must have reached EndContract, which clears
    // contract_.
    if (!contract_.empty()) throw ContractError("Contratto " + contract_ + " non chiuso");
    if (registry_->scopes_.count(contract) != 0)
        throw ContractError("Contratto " + contract + " gia' registrato");
    contract_ = contract;
    ns_ = ns;
    remotable_ = remotable;
    allUnqualified_ = allUnqualified;
    // Creates the empty scope now, so a repeated BeginContract with the same name throws even if
    // no type was added. It also lets Declared's at() find the scope.
    registry_->scopes_[contract];
}

TypeInfo& TypeTableBuilder::NewType(const std::string& name, TypeKind kind) {
    auto& scope = registry_->scopes_[contract_];
    if (scope.count(name) != 0)
        throw ContractError("Tipo " + name + " gia' registrato nel contratto " + contract_);
    // emplace_back on a deque leaves earlier elements in place, so the pointers stored below and
    // in older scopes stay valid.
    TypeInfo& type = registry_->types_.emplace_back();
    type.name = name;
    type.xmlName = name;
    type.kind = kind;
    type.ns = contract_.empty() ? NamespaceId::None : ns_;
    type.contract = contract_;
    type.remotable = remotable_;
    // Each new type is filed in its scope, in the contract's order list, and in pending_, which
    // EndContract resolves.
    scope[name] = &type;
    registry_->order_[contract_].push_back(&type);
    pending_.push_back(&type);
    return type;
}

RecordBuilder TypeTableBuilder::Record(const std::string& name, const std::string& xmlName) {
    TypeInfo& type = NewType(name, TypeKind::Record);
    if (!xmlName.empty()) type.xmlName = xmlName;
    // The RecordBuilder only holds the TypeInfo pointer, so any copy of it adds fields to the same
    // record.
    return RecordBuilder(type, allUnqualified_ ? kUnqualified : kMandatory);
}

void TypeTableBuilder::List(const std::string& name, const std::string& itemElement,
                            const std::string& itemType, const std::string& itemTypeXmlName) {
    TypeInfo& type = NewType(name, TypeKind::List);
    type.itemElement = itemElement;
    // The item type is kept as a name and resolved at EndContract, so it may be registered after
    // the list.
    type.itemTypeName = itemType;
    type.itemsUnqualified = allUnqualified_;
    (void)itemTypeXmlName;  // documented in the tables; the wire uses itemElement
}

void TypeTableBuilder::Enumeration(const std::string& name,
                                   std::initializer_list<const char*> xmlNames) {
    std::vector<EnumValue> values;
    // Each string becomes both the identifier and the XML name.
    for (const char* v : xmlNames) values.push_back({v, v});
    Enumeration(name, std::move(values));
}

void TypeTableBuilder::Enumeration(const std::string& name, std::vector<EnumValue> values,
                                   const std::string& xmlName) {
    if (values.empty()) throw ContractError("Enumerazione " + name + " senza valori");
    TypeInfo& type = NewType(name, TypeKind::Enumeration);
    if (!xmlName.empty()) type.xmlName = xmlName;
    // A pairwise check, quadratic in the number of values: a repeat of either the XML name or the
    // identifier throws.
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (values[i].xmlName == values[j].xmlName || values[i].identifier == values[j].identifier)
                throw ContractError("Valore ripetuto nell'enumerazione " + name);
    type.values = std::move(values);
}

void TypeTableBuilder::Simple(const std::string& name, ValueKind kind) {
    TypeInfo& type = NewType(name, TypeKind::Simple);
    type.simpleKind = kind;
}

void TypeTableBuilder::Contract(ServiceContract contract) {
    // Outside a contract contract_ is empty, so the call throws. Inside one, the port type must
    // equal the open contract's name.
    if (contract_.empty() || contract.portType != contract_)
        throw ContractError("Il servizio " + contract.portType + " va registrato nel suo contratto");
    // Empty endpoint names are derived from the port type. For "dettaglioTargaProva" they become
    // "dettaglioTargaProva/", "dettaglioTargaProva.wsdl", "dettaglioTargaProvaService" and
    // "dettaglioTargaProvaSoap11". Names already set are kept.
    if (contract.servicePathSegment.empty()) contract.servicePathSegment = contract.portType + "/";
    if (contract.wsdlFile.empty()) contract.wsdlFile = contract.portType + ".wsdl";
    if (contract.wsdlServiceName.empty()) contract.wsdlServiceName = contract.portType + "Service";
    if (contract.wsdlPortName.empty()) contract.wsdlPortName = contract.portType + "Soap11";
    // Overwrites whatever the caller set, so capturesElementText always follows the open
    // contract's remotable flag.
    contract.capturesElementText = remotable_;
    registry_->contracts_.push_back(std::move(contract));
    // The pointer into the deque stays valid across later push_backs until EndContract resolves
    // it.
    pendingContracts_.push_back(&registry_->contracts_.back());
}

const TypeInfo& TypeTableBuilder::Declared(const std::string& name) const {
    // Searches only the open contract's own scope, not the base types. That scope exists from
    // BeginContract, or is "" outside a contract.
    auto& scope = registry_->scopes_.at(contract_);
    auto it = scope.find(name);
    if (it == scope.end()) throw ContractError("Tipo " + name + " non ancora registrato in " + contract_);
    return *it->second;
}

const TypeInfo& TypeTableBuilder::Resolve(const std::string& typeName) const {
    // Uses the same scope order as FindType: the open contract first, then the base types.
    const TypeInfo* type = registry_->FindType(contract_, typeName);
    if (type == nullptr)
        throw ContractError("Tipo " + typeName + " sconosciuto nel contratto " + contract_);
    return *type;
}

namespace {
// Maps a type to the kind of value a field of that type holds: records are Message values, and
// Simple types give their own kind.
ValueKind KindOf(const TypeInfo& type) {
    switch (type.kind) {
        case TypeKind::Simple: return type.simpleKind;
        case TypeKind::Record: return ValueKind::Message;
        case TypeKind::List: return ValueKind::List;
        case TypeKind::Enumeration: return ValueKind::Enumeration;
    }
    // Reached only for a TypeKind value outside the four cases.
    return ValueKind::Text;
}
}  // namespace

void TypeTableBuilder::EndContract() {
    // Field types are resolved only here, so a record may name types registered later in the same
    // contract. An unknown name throws ContractError while the contract is still open.
    for (TypeInfo* type : pending_) {
        for (FieldInfo& f : type->fields) {
            f.type = &Resolve(f.typeName);
            f.kind = KindOf(*f.type);
        }
        if (type->kind == TypeKind::List) {
            type->itemType = &Resolve(type->itemTypeName);
            type->itemKind = KindOf(*type->itemType);
        }
    }
    for (ServiceContract* c : pendingContracts_) {
        c->requestType = &Resolve(c->requestTypeName);
        c->responseType = &Resolve(c->responseTypeName);
        // Checked after resolution, so a request or response naming a list, enumeration or simple
        // type throws.
        if (c->requestType->kind != TypeKind::Record || c->responseType->kind != TypeKind::Record)
            throw ContractError("Richiesta e risposta di " + c->portType + " devono essere record");
    }
    // Clearing contract_ is what lets the next BeginContract proceed.
    pending_.clear();
    pendingContracts_.clear();
    contract_.clear();
}

// ---------------------------------------------------------------- the tables

TypeRegistry BuildContractTables() {
    TypeRegistry registry;
    TypeTableBuilder builder(registry);
    // Each Register function opens and ends its own contracts in turn on the one shared builder,
    // so each contract must end before the next begins.
    RegisterVehicleContracts(builder);
    RegisterPersonContracts(builder);
    RegisterInsuranceContracts(builder);
    RegisterForeignVehicleContract(builder);
    RegisterPasswordContract(builder);
    return registry;
}

const TypeRegistry& ContractTables() {
    // A function-local static is built once, even when the first calls come from several threads.
    // If BuildContractTables throws, the static stays unbuilt and the next call tries again.
    static const TypeRegistry tables = BuildContractTables();
    return tables;
}

// Calling this at start-up moves any ContractError from a faulty table to that moment, instead of
// the first lookup.
void InitializeContractTables() { (void)ContractTables(); }

}  // namespace corvano::contracts
