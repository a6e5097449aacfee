#pragma once
// Message: one object of a registry message type. A generic record driven by
// its TypeInfo: one slot per declared field (value, "set" mark, items of a
// repeated field), or, for an object of a list type, its items. An object owns
// its whole tree; it is moved, never copied implicitly (Clone for a deep copy).
//
// Fields are named by their XML name (or their identifier where the two
// differ, e.g. "direttivaECE_ONU"). Misuse (unknown field, wrong kind, a value
// the field's type cannot hold) throws ContractError.
//
// A new object is empty: texts empty, numbers zero, booleans false,
// enumerations at their first value, dates, decimals, bytes, child objects and
// lists absent, every "set" mark cleared.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/contracts/message_model.h"

namespace corvano::contracts {

class Message;

// One value of a field, of an item of a repeated field, or of a list item.
struct Value {
    bool present = false;  // holds a value (for Int/Long/Boolean/Enumeration always true once assigned)
    std::string text;      // Text, Date, DateTime, Decimal as held; raw bytes for Bytes
    int64_t number = 0;    // Int, Long, Boolean (0/1), Enumeration (index into the type's values)
    std::unique_ptr<Message> message;  // Message and List (an object of the list type)

    Value() = default;
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;
    Value Clone() const;
};

struct FieldSlot {
    bool set = false;            // the "set" mark (for mandatory fields: assigned or read)
    Value value;                 // single fields
    std::vector<Value> items;    // repeated fields
};

class Message {
public:
    explicit Message(const TypeInfo& type);
    ~Message();
    Message(Message&&) noexcept;
    Message& operator=(Message&&) noexcept;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    Message Clone() const;

    const TypeInfo& Type() const { return *type_; }
    bool IsList() const { return type_->kind == TypeKind::List; }

    // ---- Setting fields (an optional field gets its "set" mark) ----
    // Text form of any scalar: text; date "YYYY-MM-DD" and dateTime (validated,
    // kept as given); decimal as text; int/long in decimal digits; boolean
    // "true"/"false"/"1"/"0"; enumeration by XML name (or identifier); bytes raw.
    Message& Set(std::string_view field, std::string_view text);
    Message& SetInt(std::string_view field, int64_t value);
    Message& SetBool(std::string_view field, bool value);
    Message& SetBytes(std::string_view field, std::string_view bytes);
    Message& SetEnum(std::string_view field, std::string_view identifier);
    Message& SetDate(std::string_view field, int year, int month, int day);
    // The child object of a message or list field, created when absent.
    Message& Child(std::string_view field);
    // Appends an item to a repeated field of message or list type.
    Message& Add(std::string_view field);
    // Appends a scalar item to a repeated field.
    Message& AddText(std::string_view field, std::string_view text);
    // Back to the value of a new object, mark cleared.
    Message& Unset(std::string_view field);

    // ---- Reading fields (never changes a mark) ----
    bool IsSet(std::string_view field) const;
    // True when the field holds something that the writer would consider
    // (present value, non-empty text, at least one item).
    bool HasValue(std::string_view field) const;
    // Text form of a scalar field (as written on the wire; bytes raw). Empty when absent.
    std::string Get(std::string_view field) const;
    int64_t GetInt(std::string_view field) const;
    bool GetBool(std::string_view field) const;
    std::string EnumIdentifier(std::string_view field) const;
    const Message* Find(std::string_view field) const;
    Message* Find(std::string_view field);
    // Items of a repeated field (message or list objects / scalar texts).
    std::vector<const Message*> Items(std::string_view field) const;
    std::vector<std::string> Texts(std::string_view field) const;

    // ---- Objects of a list type ----
    Message& AddItem();                       // list of message items
    Message& AddItemText(std::string_view text);  // list of scalar items
    size_t ItemCount() const { return items_.size(); }
    const Message& Item(size_t index) const;
    Message& Item(size_t index);
    std::string ItemText(size_t index) const;

    // ---- Captured element text (types of the person and company contracts) ----
    const std::string& CapturedText() const { return captured_; }
    void SetCapturedText(std::string text) { captured_ = std::move(text); }

    // ---- Raw access for the XML reader and writer ----
    const FieldSlot& Slot(size_t index) const { return slots_.at(index); }
    FieldSlot& Slot(size_t index) { return slots_.at(index); }
    const std::vector<Value>& ListItems() const { return items_; }
    std::vector<Value>& ListItems() { return items_; }

private:
    const FieldInfo& FieldOrThrow(std::string_view field, size_t* index) const;
    FieldSlot& Assign(std::string_view field, const FieldInfo** info);

    const TypeInfo* type_;
    std::vector<FieldSlot> slots_;
    std::vector<Value> items_;
    std::string captured_;
};

// Builds a Value of the given scalar kind from its text form (the rules of
// Message::Set; for reading, enumerations by XML name only and an empty
// enumeration text giving the first value). `what` names the element in errors.
Value ParseScalar(std::string_view text, ValueKind kind, const TypeInfo* type,
                  std::string_view what, bool fromWire);
// The text form of a scalar value (bytes raw).
std::string ScalarText(const Value& value, ValueKind kind, const TypeInfo* type);
// Whether the writer writes this value: numbers, booleans and enumerations
// always; objects when present; other values when present and not empty.
bool HoldsWritableValue(const Value& value, ValueKind kind);
// A value of a new object for the kind (enumeration at its first value, etc.).
Value InitialValue(ValueKind kind);

}  // namespace corvano::contracts
