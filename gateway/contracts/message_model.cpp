/*
 * Turns a value kind into its printed name and finds fields and enumeration values of a TypeInfo
 * by position. Each lookup is a linear scan over the declared-order vectors and gives -1, or
 * nullptr from FindField, when nothing matches.
 */
#include "gateway/contracts/message_model.h"

namespace corvano::contracts {

const char* ValueKindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Text: return "text";
        case ValueKind::Date: return "date";
        case ValueKind::DateTime: return "dateTime";
        case ValueKind::Decimal: return "decimal";
        case ValueKind::Int: return "int";
        case ValueKind::Long: return "long";
        case ValueKind::Boolean: return "boolean";
        case ValueKind::Bytes: return "bytes";
        case ValueKind::Enumeration: return "enumeration";
        case ValueKind::Message: return "message";
        case ValueKind::List: return "list";
    }
    // Reached only when kind holds a value outside the listed enumerators.
    return "?";
}

// Two full passes, XML names before identifiers, so a name that is one field's XML name and
// another field's identifier picks the XML match.
int TypeInfo::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].xmlName == name) return static_cast<int>(i);
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].identifier == name) return static_cast<int>(i);
    return -1;
}

const FieldInfo* TypeInfo::FindField(std::string_view name) const {
    int index = FieldIndex(name);
    return index < 0 ? nullptr : &fields[static_cast<size_t>(index)];
}

int TypeInfo::EnumIndexByXmlName(std::string_view xml) const {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i].xmlName == xml) return static_cast<int>(i);
    return -1;
}

int TypeInfo::EnumIndexByIdentifier(std::string_view identifier) const {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i].identifier == identifier) return static_cast<int>(i);
    return -1;
}

}  // namespace corvano::contracts
