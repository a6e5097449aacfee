/*
 * Starts a Firebird transaction on an open attachment with a read-write or read-only parameter
 * block. A successful Commit, or any Rollback, clears the handle, so the destructor rolls back
 * only a transaction that is still active, and a failed Commit leaves it active for that rollback.
 */
#include "gateway/store/fb_transaction.h"

#include "gateway/store/fb_attachment.h"

namespace corvano {

namespace {

const unsigned char kTpb[] = {
    isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait,
};
const unsigned char kTpbReadOnly[] = {
    isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait,
};

}  // namespace

FbTransaction::FbTransaction(FbAttachment& att, Mode mode) : att_(att) {
    if (!att.IsOpen()) throw FbError("connessione al database non aperta");
    FbStatus st;
    tra_ = mode == Mode::ReadOnly ? att.get()->startTransaction(st.get(), sizeof kTpbReadOnly, kTpbReadOnly)
                                  : att.get()->startTransaction(st.get(), sizeof kTpb, kTpb);
    st.Check();
}

FbTransaction::~FbTransaction() {
    if (!tra_) return;
    try {
        Rollback();
    } catch (...) {
        // Rollback() has already let go of the transaction.
    }
}

void FbTransaction::Commit() {
    if (!tra_) throw FbError("transazione non attiva");
    FbStatus st;
    tra_->commit(st.get());
    if (st.HasError()) {
        // Still open on the server side: the destructor rolls it back.
        st.Check();
    }
    tra_ = nullptr;
}

void FbTransaction::Rollback() {
    if (!tra_) return;
    FbStatus st;
    tra_->rollback(st.get());
    if (st.HasError()) {
        // On failure the handle is released and cleared before the error is raised, so the
        // destructor, which swallows that error, never tries again.
        tra_->release();
        tra_ = nullptr;
        st.Check();
    }
    tra_ = nullptr;
}

}  // namespace corvano
