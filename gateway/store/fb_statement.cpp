/*
 * Prepares SQL statements, binds their parameters into a raw input message, and reads result rows
 * out of a raw output message. FbStatement keeps one slot per parameter and widens the input
 * layout when a value needs it. It also asks for a row layout in which every column other than
 * dates, timestamps and blobs arrives as VARCHAR. FbCursor fetches into one row buffer and reads
 * columns by case-insensitive name. Text, Date and IsNull refer to the last fetched row, and FbRow
 * copies that row so it can outlive the cursor.
 */
#include "gateway/store/fb_statement.h"

#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_blob.h"
#include "gateway/store/fb_transaction.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace corvano {

namespace {

constexpr unsigned kDialect = 3;
// Numbers and booleans converted to text get 64 bytes each.
constexpr unsigned kNumberAsTextLength = 64;
constexpr size_t kMaxTextParameter = 32765;

bool IsText(unsigned type) { return type == SQL_TEXT || type == SQL_VARYING; }

ISC_DATE EncodeDate(CalendarDate date) {
    // The date goes through its calendar fields because the library encodes a date from year,
    // month and day.
    std::chrono::year_month_day ymd{date};
    return FbUtil()->encodeDate(static_cast<unsigned>(static_cast<int>(ymd.year())),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

CalendarDate DecodeDate(ISC_DATE value) {
    unsigned y = 0, m = 0, d = 0;
    FbUtil()->decodeDate(value, &y, &m, &d);
    return CalendarDate{std::chrono::year{static_cast<int>(y)} / std::chrono::month{m} / std::chrono::day{d}};
}

// Only ASCII letters change, whatever the locale, so the name hash and the name comparison always
// agree.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The row layout we ask for: text stays text, dates and blobs stay as they
// are, anything else (numbers, booleans) comes as text.
FbRef<Firebird::IMessageMetadata> RowLayout(FbStatus& st, Firebird::IMessageMetadata* described) {
    FbRef<Firebird::IMetadataBuilder> b(described->getBuilder(st.get()));
    st.Check();
    unsigned count = described->getCount(st.get());
    st.Check();
    for (unsigned i = 0; i < count; ++i) {
        unsigned type = described->getType(st.get(), i);
        st.Check();
        // CHAR becomes VARCHAR of the same length, so every text column is read the same way: two
        // length bytes, then the text.
        if (type == SQL_TEXT) {
            b->setType(st.get(), i, SQL_VARYING);
        } else if (type != SQL_VARYING && type != SQL_TYPE_DATE && type != SQL_TIMESTAMP && type != SQL_BLOB) {
            b->setType(st.get(), i, SQL_VARYING);
            b->setLength(st.get(), i, kNumberAsTextLength);
            // Character set 0 (NONE), scale 0 and subtype 0 make the server deliver the value as
            // plain text in 64 bytes.
            b->setCharSet(st.get(), i, 0);
            b->setScale(st.get(), i, 0);
            b->setSubType(st.get(), i, 0);
        }
        st.Check();
    }
    FbRef<Firebird::IMessageMetadata> meta(b->getMetadata(st.get()));
    st.Check();
    return meta;
}

}  // namespace

// ---------------------------------------------------------------- FbStatement

FbStatement::FbStatement(FbAttachment& att, FbTransaction& tra, std::string_view sql) {
    if (!att.IsOpen()) throw FbError("connessione al database non aperta");
    FbStatus st;
    // PREPARE_PREFETCH_METADATA fetches the input and output descriptions together with the
    // prepare, and the calls below read them.
    stmt_ = att.get()->prepare(st.get(), tra.get(), static_cast<unsigned>(sql.size()), sql.data(), kDialect,
                               Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st.Check();
    try {
        described_.reset(stmt_->getInputMetadata(st.get()));
        st.Check();
        unsigned count = described_->getCount(st.get());
        st.Check();
        for (unsigned i = 0; i < count; ++i) {
            unsigned type = described_->getType(st.get(), i);
            unsigned length = described_->getLength(st.get(), i);
            st.Check();
            // Text parameters are always sent as VARCHAR, and the described length is kept as the
            // starting size.
            if (type == SQL_TEXT) type = SQL_VARYING;
            slots_.push_back({type, length});
        }
        BuildInputMetadata();
        FbRef<Firebird::IMessageMetadata> out(stmt_->getOutputMetadata(st.get()));
        st.Check();
        // A statement without result columns keeps output_ empty, and Open refuses it.
        if (out->getCount(st.get()) > 0) output_ = RowLayout(st, out.get());
        st.Check();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the prepared statement is
        // released here.
        stmt_->release();
        throw;
    }
}

FbStatement::~FbStatement() {
    FbStatus st;
    // Free closes the statement on the server; if it fails, only the reference is released.
    stmt_->free(st.get());
    if (st.HasError()) stmt_->release();
}

void FbStatement::BuildInputMetadata() {
    FbStatus st;
    // The builder starts from the server's description, so each slot overrides only the type,
    // length, subtype and scale.
    FbRef<Firebird::IMetadataBuilder> b(described_->getBuilder(st.get()));
    st.Check();
    for (unsigned i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        b->setType(st.get(), i, s.type);
        b->setLength(st.get(), i, s.length);
        // Blob slots keep the described subtype; VARCHAR and date slots get scale 0.
        if (s.type != SQL_BLOB) b->setSubType(st.get(), i, 0);
        if (s.type == SQL_VARYING || s.type == SQL_TYPE_DATE) b->setScale(st.get(), i, 0);
        st.Check();
    }
    input_.reset(b->getMetadata(st.get()));
    st.Check();
}

// The layout follows the server's description until a value needs another
// one (a longer text, a date for a timestamp, text for a number); the server
// converts, and reports a value that its column cannot hold.
void FbStatement::FitLayout(const std::vector<FbValue>& params) {
    bool changed = false;
    // Relies on BindParameters having already checked that params and slots_ are the same size.
    for (size_t i = 0; i < params.size(); ++i) {
        Slot& s = slots_[i];
        const FbValue& v = params[i];
        Slot want = s;
        if (auto text = std::get_if<std::string_view>(&v)) {
            // The longest text a VARCHAR parameter carries; a longer one
            // would be cut by the 16-bit length of the message.
            if (text->size() > kMaxTextParameter)
                throw FbError("valore di testo di " + std::to_string(text->size()) + " byte (al massimo " +
                              std::to_string(kMaxTextParameter) + ")");
            // A text slot only grows. VARCHAR(10) given "abc" stays 10, a 25-byte value makes it
            // 25, and "42" for a number column makes VARCHAR(2). The minimum of 1 gives empty text
            // a valid length.
            want = {SQL_VARYING, std::max<unsigned>(IsText(s.type) ? s.length : 0,
                                                    static_cast<unsigned>(std::max<size_t>(text->size(), 1)))};
        } else if (std::holds_alternative<CalendarDate>(v)) {
            want = {SQL_TYPE_DATE, sizeof(ISC_DATE)};
        } else if (std::holds_alternative<FbBlobText>(v)) {
            want = {SQL_BLOB, sizeof(ISC_QUAD)};
        }
        if (want.type != s.type || want.length != s.length) {
            s = want;
            changed = true;
        }
    }
    // Nulls and any other kind of value keep their slot, and the metadata is rebuilt only when
    // some slot changed.
    if (changed) BuildInputMetadata();
}

std::vector<unsigned char> FbStatement::BindParameters(FbTransaction& tra, const std::vector<FbValue>& params) {
    if (params.size() != slots_.size()) {
        throw FbError("parametri attesi " + std::to_string(slots_.size()) + ", forniti " +
                      std::to_string(params.size()));
    }
    FitLayout(params);
    FbStatus st;
    unsigned length = input_->getMessageLength(st.get());
    st.Check();
    // The buffer is zero-filled, so padding and unused bytes are zero and every null flag starts
    // at 0.
    std::vector<unsigned char> buffer(length, 0);
    for (unsigned i = 0; i < params.size(); ++i) {
        unsigned offset = input_->getOffset(st.get(), i);
        unsigned nullOffset = input_->getNullOffset(st.get(), i);
        st.Check();
        short isNull = 0;
        const FbValue& v = params[i];
        if (std::holds_alternative<FbNull>(v)) {
            isNull = -1;
        } else if (auto text = std::get_if<std::string_view>(&v)) {
            // The length fits ISC_USHORT because FitLayout has already refused text over 32765
            // bytes. The value is laid out as two length bytes followed by the text.
            auto n = static_cast<ISC_USHORT>(text->size());
            std::memcpy(&buffer[offset], &n, sizeof n);
            if (n) std::memcpy(&buffer[offset + sizeof n], text->data(), n);
        } else if (auto date = std::get_if<CalendarDate>(&v)) {
            ISC_DATE d = EncodeDate(*date);
            std::memcpy(&buffer[offset], &d, sizeof d);
        } else if (auto blob = std::get_if<FbBlobText>(&v)) {
            // The blob is created now, inside `tra`, so its id is valid for the statement run in
            // that same transaction.
            ISC_QUAD id = FbWriteBlob(tra, blob->text);
            std::memcpy(&buffer[offset], &id, sizeof id);
        }
        // Every parameter gets a null flag: -1 for FbNull and 0 otherwise.
        std::memcpy(&buffer[nullOffset], &isNull, sizeof isNull);
    }
    return buffer;
}

void FbStatement::Execute(FbTransaction& tra, const std::vector<FbValue>& params) {
    // Parameters are bound, and their blobs written, before the statement runs; no output message
    // is passed.
    std::vector<unsigned char> buffer = BindParameters(tra, params);
    FbStatus st;
    stmt_->execute(st.get(), tra.get(), input_.get(), buffer.empty() ? nullptr : buffer.data(), nullptr,
                   nullptr);
    st.Check();
}

FbCursor FbStatement::Open(FbTransaction& tra, const std::vector<FbValue>& params) {
    if (!output_) throw FbError("l'istruzione non restituisce righe");
    std::vector<unsigned char> buffer = BindParameters(tra, params);
    FbStatus st;
    Firebird::IResultSet* rs = stmt_->openCursor(st.get(), tra.get(), input_.get(),
                                                 buffer.empty() ? nullptr : buffer.data(), output_.get(), 0);
    st.Check();
    // The cursor reads rows in output_'s layout and takes its own reference to that layout.
    return FbCursor(rs, output_.get(), tra);
}

// ------------------------------------------------------------------- FbCursor

size_t FbColumnNameHash::operator()(std::string_view name) const {
    // FNV-1a over the upper-case letters.
    size_t h = 14695981039346656037ull;
    for (const char c : name) {
        // Upper-casing each byte before hashing makes "pid" and "PID" hash alike, as
        // FbColumnNameEqual needs for names it treats as equal.
        h ^= static_cast<unsigned char>(UpperAscii(c));
        h *= 1099511628211ull;
    }
    return h;
}

bool FbColumnNameEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

FbCursor::FbCursor(Firebird::IResultSet* rs, Firebird::IMessageMetadata* meta, FbTransaction& tra)
    : rs_(rs), meta_(meta), tra_(tra), byName_(std::make_shared<FbColumnNames>()) {
    // The cursor holds its own reference to the layout, which the destructor releases.
    meta_->addRef();
    FbStatus st;
    try {
        // One buffer holds the whole row, sized by the layout, and each fetch overwrites it. An
        // error from this call is caught by the Check after getCount.
        row_.assign(meta_->getMessageLength(st.get()), 0);
        unsigned count = meta_->getCount(st.get());
        st.Check();
        for (unsigned i = 0; i < count; ++i) {
            const char* alias = meta_->getAlias(st.get(), i);
            const Column c{meta_->getType(st.get(), i), meta_->getOffset(st.get(), i),
                           meta_->getNullOffset(st.get(), i)};
            st.Check();
            columns_.push_back(c);
            // The first of two columns with one name wins, as a scan would find it.
            byName_->emplace(alias ? alias : "", i);
        }
    } catch (...) {
        // The destructor does not run for a failed constructor, so the result set and the layout
        // reference are let go here.
        rs_->release();
        meta_->release();
        throw;
    }
}

// The source is left with null pointers, so its destructor neither closes the cursor nor releases
// the layout; both cursors refer to the same transaction.
FbCursor::FbCursor(FbCursor&& other) noexcept
    : rs_(std::exchange(other.rs_, nullptr)),
      meta_(std::exchange(other.meta_, nullptr)),
      tra_(other.tra_),
      row_(std::move(other.row_)),
      columns_(std::move(other.columns_)),
      byName_(std::move(other.byName_)) {}

FbCursor::~FbCursor() {
    if (rs_) {
        FbStatus st;
        // Close ends the result set on the server; after a failed close only the reference is
        // released.
        rs_->close(st.get());
        if (st.HasError()) rs_->release();
    }
    if (meta_) meta_->release();
}

bool FbCursor::Fetch() {
    FbStatus st;
    int rc = rs_->fetchNext(st.get(), row_.data());
    st.Check();
    // Returns false at the end of the rows (RESULT_NO_DATA); a fetch error throws through Check.
    return rc == Firebird::IStatus::RESULT_OK;
}

bool FbCursor::HasColumn(std::string_view column) const { return byName_->find(column) != byName_->end(); }

// Names match without regard to case, and an unknown name throws FbError, unlike in HasColumn.
const FbCursor::Column& FbCursor::Find(std::string_view column) const {
    const auto found = byName_->find(column);
    if (found == byName_->end()) throw FbError("colonna sconosciuta: " + std::string(column));
    return columns_[found->second];
}

bool FbCursor::IsNull(const Column& c) const {
    short isNull = 0;
    std::memcpy(&isNull, &row_[c.nullOffset], sizeof isNull);
    return isNull != 0;
}

bool FbCursor::IsNull(std::string_view column) const { return IsNull(Find(column)); }

std::string FbCursor::Text(std::string_view column) const { return Text(Find(column)); }

std::string FbCursor::Text(const Column& c) const {
    // A null gives empty text, the same as an empty string does; only IsNull tells the two apart.
    if (IsNull(c)) return {};
    if (c.type == SQL_VARYING) {
        ISC_USHORT n = 0;
        std::memcpy(&n, &row_[c.offset], sizeof n);
        return std::string(reinterpret_cast<const char*>(&row_[c.offset + sizeof n]), n);
    }
    if (c.type == SQL_BLOB) {
        ISC_QUAD id;
        std::memcpy(&id, &row_[c.offset], sizeof id);
        // The blob is read through the cursor's transaction, which must still be open.
        return FbReadBlob(tra_, id);
    }
    if (c.type == SQL_TYPE_DATE || c.type == SQL_TIMESTAMP) return FormatDdMmYyyy(*Date(c));
    // The layout RowLayout builds holds only the types handled above; any other type gives empty
    // text.
    return {};
}

std::optional<CalendarDate> FbCursor::Date(std::string_view column) const {
    const Column& c = Find(column);
    // A null column of any type gives no date instead of throwing.
    if (c.type != SQL_TYPE_DATE && c.type != SQL_TIMESTAMP && !IsNull(c))
        throw FbError("la colonna " + std::string(column) + " non contiene una data");
    return Date(c);
}

std::optional<CalendarDate> FbCursor::Date(const Column& c) const {
    if (IsNull(c) || (c.type != SQL_TYPE_DATE && c.type != SQL_TIMESTAMP)) return std::nullopt;
    // A timestamp starts with its date.
    ISC_DATE d;
    std::memcpy(&d, &row_[c.offset], sizeof d);
    // Only the date is kept; a timestamp's time of day is dropped.
    return DecodeDate(d);
}

FbRow FbCursor::Copy() const {
    FbRow row;
    // The row shares the cursor's name map through the shared pointer and copies every value, blob
    // text included, so it stays readable after the cursor moves on or closes.
    row.names_ = byName_;
    row.values_.resize(columns_.size());
    for (unsigned i = 0; i < columns_.size(); ++i) {
        const Column& c = columns_[i];
        FbRow::Value& v = row.values_[i];
        v.null = IsNull(c);
        v.isDate = c.type == SQL_TYPE_DATE || c.type == SQL_TIMESTAMP;
        // Date columns also keep their text, as FormatDdMmYyyy writes it.
        v.text = Text(c);
        if (auto date = Date(c)) v.date = *date;
    }
    return row;
}

const FbRow::Value& FbRow::Find(std::string_view column) const {
    const auto found = names_->find(column);
    if (found == names_->end()) throw FbError("colonna sconosciuta: " + std::string(column));
    return values_[found->second];
}

std::optional<CalendarDate> FbRow::Date(std::string_view column) const {
    const Value& v = Find(column);
    // A null value gives no date whatever the column's type, as FbCursor::Date does.
    if (v.null) return std::nullopt;
    if (!v.isDate) throw FbError("la colonna " + std::string(column) + " non contiene una data");
    return v.date;
}

}  // namespace corvano
