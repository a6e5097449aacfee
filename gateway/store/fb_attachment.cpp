/*
 * Opens, creates and closes Firebird connections through the dispatcher, with one parameter
 * builder shared by the attach and create paths. FbAttachment owns the IAttachment and hands it
 * over on move, leaving the source empty so that only one owner ever detaches.
 */
#include "gateway/store/fb_attachment.h"

#include "gateway/store/fb_transaction.h"

#include <utility>

namespace corvano {

namespace {

constexpr unsigned kDialect = 3;

FbRef<Firebird::IXpbBuilder> BuildDpb(FbStatus& st, const FbConnectParams& p, bool create) {
    FbRef<Firebird::IXpbBuilder> dpb(
        FbUtil()->getXpbBuilder(st.get(), Firebird::IXpbBuilder::DPB, nullptr, 0));
    // The option inserts below are checked together, once, after the last of them.
    st.Check();
    dpb->insertString(st.get(), isc_dpb_user_name, p.user.c_str());
    dpb->insertString(st.get(), isc_dpb_password, p.password.c_str());
    dpb->insertString(st.get(), isc_dpb_lc_ctype, p.charset.c_str());
    dpb->insertInt(st.get(), isc_dpb_sql_dialect, kDialect);
    if (create) {
        dpb->insertString(st.get(), isc_dpb_set_db_charset, p.charset.c_str());
        // Only a new database gets a default character set and a page size; an existing one keeps
        // its own.
        dpb->insertInt(st.get(), isc_dpb_page_size, 8192);
    }
    st.Check();
    return dpb;
}

}  // namespace

FbAttachment::~FbAttachment() { Detach(); }

FbAttachment::FbAttachment(FbAttachment&& other) noexcept : att_(std::exchange(other.att_, nullptr)) {}

FbAttachment& FbAttachment::operator=(FbAttachment&& other) noexcept {
    if (this != &other) {
        // The connection held before is closed before the other's is taken over.
        Detach();
        att_ = std::exchange(other.att_, nullptr);
    }
    return *this;
}

FbAttachment FbAttachment::Attach(const FbConnectParams& params) {
    FbStatus st;
    auto dpb = BuildDpb(st, params, false);
    Firebird::IAttachment* att = FbProvider()->attachDatabase(
        st.get(), params.database.c_str(), dpb->getBufferLength(st.get()), dpb->getBuffer(st.get()));
    st.Check();
    return FbAttachment(att);
}

FbAttachment FbAttachment::Create(const FbConnectParams& params) {
    FbStatus st;
    auto dpb = BuildDpb(st, params, true);
    Firebird::IAttachment* att = FbProvider()->createDatabase(
        st.get(), params.database.c_str(), dpb->getBufferLength(st.get()), dpb->getBuffer(st.get()));
    st.Check();
    return FbAttachment(att);
}

void FbAttachment::Detach() noexcept {
    if (!att_) return;
    try {
        FbStatus st;
        // A successful detach releases the interface. After a failed one only the local reference
        // is dropped, and the pointer is cleared either way.
        att_->detach(st.get());
        if (st.HasError()) att_->release();
    } catch (...) {
        att_->release();
    }
    att_ = nullptr;
}

void FbAttachment::ExecuteImmediate(FbTransaction& tra, std::string_view sql) {
    if (!att_) throw FbError("connessione al database non aperta");
    FbStatus st;
    // Uses the same dialect as the connection; no input or output messages are passed.
    att_->execute(st.get(), tra.get(), static_cast<unsigned>(sql.size()), sql.data(), kDialect,
                  nullptr, nullptr, nullptr, nullptr);
    st.Check();
}

}  // namespace corvano
