#pragma once
// The shape of the registry's message types: every request, response and
// nested structure is a record of fields in declared order, described by a
// TypeInfo from the contract tables (type_registry.h). Values live in the
// generic Message record (message.h).
#include <cstdint>
#include <stdexcept>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gateway/contracts/registry_namespaces.h"

namespace corvano::contracts {

// What a field holds.
enum class ValueKind {
    Text,         // string
    Date,         // "YYYY-MM-DD" (XML Schema date), or absent
    DateTime,     // XML Schema dateTime, or absent
    Decimal,      // decimal number held as its text, or absent
    Int,          // signed 32-bit
    Long,         // signed 64-bit
    Boolean,      // "true" / "false"
    Bytes,        // byte string, base64 on the wire
    Enumeration,  // one value of a fixed list, written by its XML name
    Message,      // a nested record
    List,         // a list type: one element holding one item element per item
};

const char* ValueKindName(ValueKind kind);

// Field flags.
enum FieldFlag : unsigned {
    kMandatory = 0,
    kOptional = 1u << 0,     // written only when its "set" mark is set
    kRepeated = 1u << 1,     // each item is an element named after the field
    kNillable = 1u << 2,     // the registry may send it as a nil element
    kUnqualified = 1u << 3,  // written in no namespace
};

struct TypeInfo;

// Lets a map keyed by std::string be searched with a string_view.
struct TransparentStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct FieldInfo {
    std::string identifier;  // name in code (differs from xmlName only where the XML name is not an identifier)
    std::string xmlName;     // element name on the wire
    std::string typeName;    // the declared type as written in the tables (e.g. "VarCharOtto")
    ValueKind kind = ValueKind::Text;
    const TypeInfo* type = nullptr;  // the resolved declared type
    unsigned flags = kMandatory;
    std::string valueName;  // "Type.field": names the field in error texts

    bool Optional() const { return (flags & kOptional) != 0; }
    bool Repeated() const { return (flags & kRepeated) != 0; }
    bool Nillable() const { return (flags & kNillable) != 0; }
    bool Unqualified() const { return (flags & kUnqualified) != 0; }
};

struct EnumValue {
    std::string identifier;
    std::string xmlName;
};

enum class TypeKind {
    Simple,       // a base type or a named text type (VarCharOtto, StringOf50Type, FileType...)
    Record,       // a message type with fields
    List,         // a list type
    Enumeration,  // a fixed list of values
};

struct TypeInfo {
    std::string name;     // name in the tables (unique within its contract)
    std::string xmlName;  // schema name where it differs (ISO639-3Type, veicoloPosseduto...)
    TypeKind kind = TypeKind::Simple;
    NamespaceId ns = NamespaceId::None;
    std::string contract;    // the contract whose tables declare it (empty for base types)
    bool remotable = false;  // keeps the captured text of the element it was read from

    ValueKind simpleKind = ValueKind::Text;  // Simple
    std::vector<FieldInfo> fields;           // Record, in declared order
    std::string itemElement;                 // List: element name of each item
    std::string itemTypeName;                // List: item type as written in the tables
    ValueKind itemKind = ValueKind::Text;    // List: what one item holds
    const TypeInfo* itemType = nullptr;      // List
    bool itemsUnqualified = false;           // List: item elements in no namespace
    std::vector<EnumValue> values;           // Enumeration, first value is the default

    // The fields by XML name (filled with `fields`), for readers that meet
    // element names in document order.
    std::unordered_map<std::string, int, TransparentStringHash, std::equal_to<>> fieldByXmlName;

    // Field lookup by XML name, then by identifier; nullptr when unknown.
    const FieldInfo* FindField(std::string_view name) const;
    int FieldIndex(std::string_view name) const;
    int FieldIndexByXmlName(std::string_view xml) const {
        auto it = fieldByXmlName.find(xml);
        return it == fieldByXmlName.end() ? -1 : it->second;
    }
    // Enumeration lookups; -1 when unknown.
    int EnumIndexByXmlName(std::string_view xml) const;
    int EnumIndexByIdentifier(std::string_view identifier) const;
};

// Any misuse of a message (unknown field, wrong kind, bad value) and any
// response that cannot be read by the contract.
class ContractError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace corvano::contracts
