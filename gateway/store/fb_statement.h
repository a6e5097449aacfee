#pragma once
// A prepared SQL statement with positional parameters ("?"), and the cursor
// over the rows of a SELECT. Every value travels as a bound parameter, never
// as SQL text. A statement is prepared once and may run in any transaction
// of its connection.
#include "common/value_helpers.h"
#include "gateway/store/fb_client.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <unordered_map>
#include <vector>

namespace corvano {

class FbAttachment;
class FbTransaction;

struct FbNull {};
// Text to be written into a blob parameter (a blob is created for it).
struct FbBlobText {
    std::string_view text;
};
// One parameter value. A text value is UTF-8 and must outlive the call it is passed to.
using FbValue = std::variant<FbNull, std::string_view, CalendarDate, FbBlobText>;

class FbCursor;

class FbStatement {
public:
    FbStatement(FbAttachment& att, FbTransaction& tra, std::string_view sql);
    ~FbStatement();
    FbStatement(const FbStatement&) = delete;
    FbStatement& operator=(const FbStatement&) = delete;

    unsigned ParameterCount() const { return static_cast<unsigned>(slots_.size()); }

    // Runs a statement that returns no rows.
    void Execute(FbTransaction& tra, const std::vector<FbValue>& params = {});
    // Opens the rows of a SELECT; the cursor must end before the transaction does.
    FbCursor Open(FbTransaction& tra, const std::vector<FbValue>& params = {});

private:
    // The layout of one parameter in the message we send.
    struct Slot {
        unsigned type;
        unsigned length;
    };

    std::vector<unsigned char> BindParameters(FbTransaction& tra, const std::vector<FbValue>& params);
    void FitLayout(const std::vector<FbValue>& params);
    void BuildInputMetadata();

    Firebird::IStatement* stmt_ = nullptr;
    FbRef<Firebird::IMessageMetadata> described_;  // parameters as the server describes them
    FbRef<Firebird::IMessageMetadata> input_;      // the layout we send, see slots_
    FbRef<Firebird::IMessageMetadata> output_;     // the row layout we ask for
    std::vector<Slot> slots_;
};

// Column names compare without regard to letter case (ASCII), and are
// looked up without building an upper-case copy of the name asked for.
struct FbColumnNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
};
struct FbColumnNameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using FbColumnNames = std::unordered_map<std::string, unsigned, FbColumnNameHash, FbColumnNameEqual>;

// One fetched row copied out of its cursor: every column's value as the
// cursor gives it (blobs read whole). It stays readable after the cursor has
// moved on, and on another thread than the one that fetched it.
class FbRow {
public:
    bool HasColumn(std::string_view column) const { return names_->find(column) != names_->end(); }
    bool IsNull(std::string_view column) const { return Find(column).null; }
    // The same values and errors as FbCursor::Text and FbCursor::Date.
    std::string Text(std::string_view column) const { return Find(column).text; }
    std::optional<CalendarDate> Date(std::string_view column) const;

private:
    friend class FbCursor;
    struct Value {
        bool null = true;
        bool isDate = false;  // a DATE or TIMESTAMP column
        std::string text;
        CalendarDate date{};
    };
    const Value& Find(std::string_view column) const;

    std::shared_ptr<const FbColumnNames> names_;
    std::vector<Value> values_;
};

class FbCursor {
public:
    ~FbCursor();
    FbCursor(FbCursor&& other) noexcept;
    FbCursor(const FbCursor&) = delete;
    FbCursor& operator=(const FbCursor&) = delete;
    FbCursor& operator=(FbCursor&&) = delete;

    // Moves to the next row; false after the last one.
    bool Fetch();

    bool HasColumn(std::string_view column) const;
    // Columns are found by name, in any letter case; an unknown name throws FbError.
    bool IsNull(std::string_view column) const;
    // Text columns as stored, numbers as their text, blobs read whole; "" for NULL.
    std::string Text(std::string_view column) const;
    // Date (or the date of a timestamp); nullopt for NULL.
    std::optional<CalendarDate> Date(std::string_view column) const;
    // The current row, copied.
    FbRow Copy() const;

private:
    friend class FbStatement;
    FbCursor(Firebird::IResultSet* rs, Firebird::IMessageMetadata* meta, FbTransaction& tra);
    // Where a column sits in the row, read once when the cursor opens.
    struct Column {
        unsigned type;
        unsigned offset;
        unsigned nullOffset;
    };
    const Column& Find(std::string_view column) const;
    bool IsNull(const Column& c) const;

    Firebird::IResultSet* rs_;
    Firebird::IMessageMetadata* meta_;  // one reference held
    FbTransaction& tra_;
    std::vector<unsigned char> row_;
    std::vector<Column> columns_;
    std::string Text(const Column& c) const;
    std::optional<CalendarDate> Date(const Column& c) const;

    std::shared_ptr<FbColumnNames> byName_;  // name -> column, shared with the rows copied
};

}  // namespace corvano
