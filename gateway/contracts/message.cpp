/*
 * Implements Message, a record or list object whose fields are looked up and type-checked at run
 * time against its TypeInfo, plus the scalar conversions it shares with the XML reader and writer.
 * Every named access goes through FieldOrThrow; single-value setters also pass through Assign,
 * which rejects repeated fields, then convert the value and only afterwards set the slot's "set"
 * mark. Readers turn stored values back into text with ScalarText. ParseScalar runs in two modes:
 * programmatic (fromWire false) and reading, where empty numeric, boolean and enumeration elements
 * keep their initial value, bytes are base64 decoded and enumerations match only by XML name.
 * Child objects are owned through unique_ptr, so copies go through Clone.
 */
#include "gateway/contracts/message.h"

#include <cstdio>
#include <limits>
#include <utility>

#include "gateway/contracts/xml_values.h"

namespace corvano::contracts {

namespace {

// No escaping: embedded quotes appear unchanged in error messages.
std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Bytes, Date, DateTime and Decimal count as scalar too; only Message and List do not.
bool IsScalar(ValueKind kind) { return kind != ValueKind::Message && kind != ValueKind::List; }

}  // namespace

// Deep copy: the child message is cloned recursively, since a unique_ptr cannot be shared.
Value Value::Clone() const {
    Value copy;
    copy.present = present;
    copy.text = text;
    copy.number = number;
    if (message) copy.message = std::make_unique<Message>(message->Clone());
    return copy;
}

// Only these five kinds start present, with number 0 and empty text: Int and Long read 0, Boolean
// false, Enumeration its first value. Dates, decimals, bytes and objects start absent.
Value InitialValue(ValueKind kind) {
    Value value;
    switch (kind) {
        case ValueKind::Text:
        case ValueKind::Int:
        case ValueKind::Long:
        case ValueKind::Boolean:
        case ValueKind::Enumeration:
            value.present = true;
            break;
        default:
            break;
    }
    return value;
}

// The result starts present; only Decimal can turn that off.
Value ParseScalar(std::string_view text, ValueKind kind, const TypeInfo* type,
                  std::string_view what, bool fromWire) {
    Value value;
    value.present = true;
    switch (kind) {
        case ValueKind::Text:
            value.text = std::string(text);
            break;
        case ValueKind::Date:
            // Validated, but stored exactly as given, not normalised.
            if (!IsXmlDate(text))
                throw ContractError("Data non valida in " + std::string(what) + ": " + Quote(text));
            value.text = std::string(text);
            break;
        case ValueKind::DateTime:
            if (!IsXmlDateTime(text))
                throw ContractError("Data e ora non valide in " + std::string(what) + ": " +
                                    Quote(text));
            value.text = std::string(text);
            break;
        case ValueKind::Decimal:
            // Decimal text is not validated; empty text yields an absent value, which
            // HoldsWritableValue then skips.
            value.text = std::string(text);
            value.present = !text.empty();
            break;
        case ValueKind::Int:
        case ValueKind::Long: {
            // An empty element reads as zero.
            if (fromWire && TrimXmlBlanks(text).empty()) break;
            auto number = ParseXmlInteger(text);
            // Long accepts whatever ParseXmlInteger returns; Int must also fit 32 bits, so
            // "3000000000" is accepted for Long and throws for Int.
            bool fits = number && (kind == ValueKind::Long ||
                                   (*number >= std::numeric_limits<int32_t>::min() &&
                                    *number <= std::numeric_limits<int32_t>::max()));
            if (!fits)
                throw ContractError("Numero intero non valido in " + std::string(what) + ": " +
                                    Quote(text));
            value.number = *number;
            break;
        }
        case ValueKind::Boolean: {
            // An all-blank wire element reads as false.
            if (fromWire && TrimXmlBlanks(text).empty()) break;
            auto flag = ParseXmlBoolean(text);
            if (!flag)
                throw ContractError("Valore booleano non valido in " + std::string(what) + ": " +
                                    Quote(text));
            value.number = *flag ? 1 : 0;
            break;
        }
        case ValueKind::Bytes:
            // Wire text is base64 decoded; programmatic text is taken as the raw bytes.
            if (fromWire) {
                auto bytes = Base64Decode(text);
                if (!bytes)
                    throw ContractError("Contenuto base64 non valido in " + std::string(what));
                value.text = std::move(*bytes);
            } else {
                value.text = std::string(text);
            }
            break;
        case ValueKind::Enumeration: {
            // Checked before the empty-text case, so an enumeration type without values throws
            // even on an empty element.
            if (type == nullptr || type->values.empty())
                throw ContractError("Enumerazione senza valori per " + std::string(what));
            // An empty element reads as the first value of the list.
            if (fromWire && text.empty()) break;
            int index = type->EnumIndexByXmlName(text);
            // The identifier fallback applies only to programmatic values; an identifier arriving
            // on the wire throws.
            if (index < 0 && !fromWire) index = type->EnumIndexByIdentifier(text);
            if (index < 0)
                throw ContractError("Valore " + Quote(text) + " non previsto dall'enumerazione " +
                                    type->name + " in " + std::string(what));
            value.number = index;
            break;
        }
        case ValueKind::Message:
        case ValueKind::List:
            throw ContractError(std::string(what) + " non contiene un valore semplice");
    }
    return value;
}

// Never throws: an enumeration index out of range, or a null type, gives empty text. Int, Long and
// Boolean always produce text, so a never-set Int gives "0"; other scalar kinds give text only
// when present, bytes raw rather than base64.
std::string ScalarText(const Value& value, ValueKind kind, const TypeInfo* type) {
    switch (kind) {
        case ValueKind::Int:
        case ValueKind::Long:
            return std::to_string(value.number);
        case ValueKind::Boolean:
            return value.number != 0 ? "true" : "false";
        case ValueKind::Enumeration:
            if (type != nullptr && value.number >= 0 &&
                static_cast<size_t>(value.number) < type->values.size())
                return type->values[static_cast<size_t>(value.number)].xmlName;
            return {};
        case ValueKind::Message:
        case ValueKind::List:
            return {};
        default:
            return value.present ? value.text : std::string();
    }
}

// A record gets one slot per declared field, each marked present as InitialValue dictates; a list
// type keeps no slots and holds its items in items_; any other type kind throws.
Message::Message(const TypeInfo& type) : type_(&type) {
    if (type.kind == TypeKind::Record) {
        slots_.resize(type.fields.size());
        for (size_t i = 0; i < type.fields.size(); ++i)
            slots_[i].value.present = InitialValue(type.fields[i].kind).present;
    } else if (type.kind != TypeKind::List) {
        throw ContractError("Il tipo " + type.name + " non e' un tipo messaggio");
    }
}

Message::~Message() = default;
Message::Message(Message&&) noexcept = default;
Message& Message::operator=(Message&&) noexcept = default;

// Building through the constructor yields a slot vector of the right size before marks, values,
// items and captured text are copied over.
Message Message::Clone() const {
    Message copy(*type_);
    for (size_t i = 0; i < slots_.size(); ++i) {
        copy.slots_[i].set = slots_[i].set;
        copy.slots_[i].value = slots_[i].value.Clone();
        for (const Value& item : slots_[i].items) copy.slots_[i].items.push_back(item.Clone());
    }
    for (const Value& item : items_) copy.items_.push_back(item.Clone());
    copy.captured_ = captured_;
    return copy;
}

const FieldInfo& Message::FieldOrThrow(std::string_view field, size_t* index) const {
    int found = type_->FieldIndex(field);
    if (found < 0)
        throw ContractError("Il tipo " + type_->name + " non ha il campo " + Quote(field));
    if (index != nullptr) *index = static_cast<size_t>(found);
    return type_->fields[static_cast<size_t>(found)];
}

// Assign does not set the mark; callers set it only after conversion succeeds, so a throwing
// conversion leaves the slot as it was.
FieldSlot& Message::Assign(std::string_view field, const FieldInfo** info) {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    if (f.Repeated())
        throw ContractError("Il campo " + f.xmlName + " di " + type_->name +
                            " e' ripetuto: usare Add o AddText");
    *info = &f;
    return slots_[index];
}

Message& Message::Set(std::string_view field, std::string_view text) {
    const FieldInfo* f = nullptr;
    FieldSlot& slot = Assign(field, &f);
    if (!IsScalar(f->kind))
        throw ContractError("Il campo " + f->xmlName + " di " + type_->name +
                            " non contiene un valore semplice");
    // fromWire false: enumerations may be named by identifier, and blank integer text is not read
    // as zero.
    slot.value = ParseScalar(text, f->kind, f->type, f->xmlName, false);
    slot.set = true;
    return *this;
}

Message& Message::SetInt(std::string_view field, int64_t value) {
    const FieldInfo* f = nullptr;
    FieldSlot& slot = Assign(field, &f);
    if (f->kind != ValueKind::Int && f->kind != ValueKind::Long)
        throw ContractError("Il campo " + f->xmlName + " non e' un numero intero");
    // Range check before storing: SetInt on an Int field with 2147483648 throws and the slot is
    // unchanged.
    if (f->kind == ValueKind::Int &&
        (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()))
        throw ContractError("Valore fuori intervallo per il campo " + f->xmlName);
    slot.value = InitialValue(f->kind);
    slot.value.number = value;
    slot.set = true;
    return *this;
}

Message& Message::SetBool(std::string_view field, bool value) {
    const FieldInfo* f = nullptr;
    FieldSlot& slot = Assign(field, &f);
    if (f->kind != ValueKind::Boolean)
        throw ContractError("Il campo " + f->xmlName + " non e' booleano");
    slot.value = InitialValue(f->kind);
    slot.value.number = value ? 1 : 0;
    slot.set = true;
    return *this;
}

Message& Message::SetBytes(std::string_view field, std::string_view bytes) {
    const FieldInfo* f = nullptr;
    FieldSlot& slot = Assign(field, &f);
    if (f->kind != ValueKind::Bytes)
        throw ContractError("Il campo " + f->xmlName + " non contiene byte");
    slot.value = ParseScalar(bytes, ValueKind::Bytes, f->type, f->xmlName, false);
    slot.set = true;
    return *this;
}

Message& Message::SetEnum(std::string_view field, std::string_view identifier) {
    const FieldInfo* f = nullptr;
    FieldSlot& slot = Assign(field, &f);
    if (f->kind != ValueKind::Enumeration)
        throw ContractError("Il campo " + f->xmlName + " non e' un'enumerazione");
    int index = f->type->EnumIndexByIdentifier(identifier);
    if (index < 0)
        throw ContractError("L'enumerazione " + f->type->name + " non ha il valore " +
                            Quote(identifier));
    slot.value = InitialValue(f->kind);
    slot.value.number = index;
    slot.set = true;
    return *this;
}

// Fields are zero-padded: (7, 3, 5) gives "0007-03-05". The kind is checked here for a
// date-specific error; Set then repeats the lookup and runs the IsXmlDate check.
Message& Message::SetDate(std::string_view field, int year, int month, int day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    const FieldInfo* f = nullptr;
    Assign(field, &f);
    if (f->kind != ValueKind::Date) throw ContractError("Il campo " + f->xmlName + " non e' una data");
    return Set(field, text);
}

Message& Message::Child(std::string_view field) {
    const FieldInfo* f = nullptr;
    FieldSlot& slot = Assign(field, &f);
    if (f->kind != ValueKind::Message && f->kind != ValueKind::List)
        throw ContractError("Il campo " + f->xmlName + " di " + type_->name +
                            " non e' un oggetto");
    // Created once; later calls return the same child with its content, and each call sets the
    // mark again.
    if (!slot.value.message) {
        slot.value.message = std::make_unique<Message>(*f->type);
        slot.value.present = true;
    }
    slot.set = true;
    return *slot.value.message;
}

// Each call appends a new empty child. The returned reference survives later Adds, because growing
// the vector moves only the owning pointers, not the children.
Message& Message::Add(std::string_view field) {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    if (!f.Repeated() || (f.kind != ValueKind::Message && f.kind != ValueKind::List))
        throw ContractError("Il campo " + f.xmlName + " di " + type_->name +
                            " non e' una ripetizione di oggetti");
    FieldSlot& slot = slots_[index];
    Value item;
    item.present = true;
    item.message = std::make_unique<Message>(*f.type);
    slot.items.push_back(std::move(item));
    slot.set = true;
    return *slot.items.back().message;
}

Message& Message::AddText(std::string_view field, std::string_view text) {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    if (!f.Repeated() || !IsScalar(f.kind))
        throw ContractError("Il campo " + f.xmlName + " di " + type_->name +
                            " non e' una ripetizione di valori semplici");
    FieldSlot& slot = slots_[index];
    slot.items.push_back(ParseScalar(text, f.kind, f.type, f.xmlName, false));
    slot.set = true;
    return *this;
}

// Resets to a fresh slot, dropping any child and items and clearing the mark, then restores the
// initial value, so an Int field goes back to present 0.
Message& Message::Unset(std::string_view field) {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    slots_[index] = FieldSlot();
    slots_[index].value = InitialValue(f.kind);
    return *this;
}

// Only the mark: a new Int field has IsSet false yet HasValue true.
bool Message::IsSet(std::string_view field) const {
    size_t index = 0;
    FieldOrThrow(field, &index);
    return slots_[index].set;
}

bool Message::HasValue(std::string_view field) const {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    const FieldSlot& slot = slots_[index];
    if (f.Repeated()) return !slot.items.empty();
    return HoldsWritableValue(slot.value, f.kind);
}

// Numbers, booleans and enumerations are always written, even when never assigned; text-like kinds
// need present and non-empty text, so Set(field, "") on a Text field writes nothing.
bool HoldsWritableValue(const Value& value, ValueKind kind) {
    switch (kind) {
        case ValueKind::Int:
        case ValueKind::Long:
        case ValueKind::Boolean:
        case ValueKind::Enumeration:
            return true;
        case ValueKind::Message:
        case ValueKind::List:
            return value.message != nullptr;
        default:
            return value.present && !value.text.empty();
    }
}

std::string Message::Get(std::string_view field) const {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    if (f.Repeated() || !IsScalar(f.kind))
        throw ContractError("Il campo " + f.xmlName + " di " + type_->name +
                            " non contiene un valore semplice");
    return ScalarText(slots_[index].value, f.kind, f.type);
}

// Also accepts Boolean fields, returning 0 or 1.
int64_t Message::GetInt(std::string_view field) const {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    if (f.kind != ValueKind::Int && f.kind != ValueKind::Long && f.kind != ValueKind::Boolean)
        throw ContractError("Il campo " + f.xmlName + " non e' un numero intero");
    return slots_[index].value.number;
}

bool Message::GetBool(std::string_view field) const {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    if (f.kind != ValueKind::Boolean) throw ContractError("Il campo " + f.xmlName + " non e' booleano");
    return slots_[index].value.number != 0;
}

std::string Message::EnumIdentifier(std::string_view field) const {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    if (f.kind != ValueKind::Enumeration)
        throw ContractError("Il campo " + f.xmlName + " non e' un'enumerazione");
    // at() throws std::out_of_range, not ContractError, if the stored index is outside the value
    // list.
    return f.type->values.at(static_cast<size_t>(slots_[index].value.number)).identifier;
}

// Returns nullptr when the child was never created; unlike Child, it creates nothing.
const Message* Message::Find(std::string_view field) const {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    if (f.Repeated()) throw ContractError("Il campo " + f.xmlName + " e' ripetuto: usare Items");
    return slots_[index].value.message.get();
}

// Delegates to the const overload and drops const from the result.
Message* Message::Find(std::string_view field) {
    return const_cast<Message*>(std::as_const(*this).Find(field));
}

// The pointers are owned by this message; Unset on the field destroys their targets.
std::vector<const Message*> Message::Items(std::string_view field) const {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    if (!f.Repeated() || IsScalar(f.kind))
        throw ContractError("Il campo " + f.xmlName + " non e' una ripetizione di oggetti");
    std::vector<const Message*> out;
    for (const Value& item : slots_[index].items) out.push_back(item.message.get());
    return out;
}

std::vector<std::string> Message::Texts(std::string_view field) const {
    size_t index = 0;
    const FieldInfo& f = FieldOrThrow(field, &index);
    if (!f.Repeated() || !IsScalar(f.kind))
        throw ContractError("Il campo " + f.xmlName + " non e' una ripetizione di valori semplici");
    std::vector<std::string> out;
    for (const Value& item : slots_[index].items) out.push_back(ScalarText(item, f.kind, f.type));
    return out;
}

// Only for list types whose items are objects; each item is built from the list's itemType.
Message& Message::AddItem() {
    if (!IsList() || (type_->itemKind != ValueKind::Message && type_->itemKind != ValueKind::List))
        throw ContractError("Il tipo " + type_->name + " non e' una lista di oggetti");
    Value item;
    item.present = true;
    item.message = std::make_unique<Message>(*type_->itemType);
    items_.push_back(std::move(item));
    return *items_.back().message;
}

Message& Message::AddItemText(std::string_view text) {
    if (!IsList() || !IsScalar(type_->itemKind))
        throw ContractError("Il tipo " + type_->name + " non e' una lista di valori semplici");
    items_.push_back(ParseScalar(text, type_->itemKind, type_->itemType, type_->itemElement, false));
    return *this;
}

// at() throws std::out_of_range for a bad index; a scalar list item has no object and throws
// ContractError.
const Message& Message::Item(size_t index) const {
    const Message* item = items_.at(index).message.get();
    if (item == nullptr) throw ContractError("L'elemento della lista " + type_->name + " non e' un oggetto");
    return *item;
}

Message& Message::Item(size_t index) {
    return const_cast<Message&>(std::as_const(*this).Item(index));
}

// For a record object items_ is empty, so any index throws std::out_of_range.
std::string Message::ItemText(size_t index) const {
    return ScalarText(items_.at(index), type_->itemKind, type_->itemType);
}

}  // namespace corvano::contracts
