/*
 * Writes and reads whole blobs in 32 KB segments through the transaction's attachment. BlobGuard
 * owns the open blob, so any failure before Close cancels the blob instead of leaving it half
 * written.
 */
#include "gateway/store/fb_blob.h"

#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_transaction.h"

#include <algorithm>

namespace corvano {

namespace {

constexpr size_t kSegment = 32 * 1024;

// Cancels a blob that was not closed (a failed write leaves nothing behind).
class BlobGuard {
public:
    explicit BlobGuard(Firebird::IBlob* blob) : blob_(blob) {}
    ~BlobGuard() {
        if (!blob_) return;
        FbStatus st;
        // Cancel discards the blob and ends the interface; if the cancel fails, only the reference
        // is released.
        blob_->cancel(st.get());
        if (st.HasError()) blob_->release();
    }
    BlobGuard(const BlobGuard&) = delete;
    BlobGuard& operator=(const BlobGuard&) = delete;

    Firebird::IBlob* get() const { return blob_; }
    void Close(FbStatus& st) {
        blob_->close(st.get());
        // The guard lets go only after a successful close; after a failed one its destructor still
        // cancels the blob.
        if (!st.HasError()) blob_ = nullptr;
        st.Check();
    }

private:
    Firebird::IBlob* blob_;
};

}  // namespace

ISC_QUAD FbWriteBlob(FbTransaction& tra, std::string_view content) {
    FbStatus st;
    ISC_QUAD id{};
    BlobGuard blob(tra.Attachment().get()->createBlob(st.get(), tra.get(), &id, 0, nullptr));
    st.Check();
    // Content of 70000 bytes goes out as segments of 32768, 32768 and 4464 bytes. Empty content
    // writes no segment but still creates an empty blob.
    for (size_t pos = 0; pos < content.size(); pos += kSegment) {
        size_t n = std::min(kSegment, content.size() - pos);
        blob.get()->putSegment(st.get(), static_cast<unsigned>(n), content.data() + pos);
        st.Check();
    }
    blob.Close(st);
    return id;
}

std::string FbReadBlob(FbTransaction& tra, ISC_QUAD id) {
    FbStatus st;
    BlobGuard blob(tra.Attachment().get()->openBlob(st.get(), tra.get(), &id, 0, nullptr));
    st.Check();
    std::string content;
    char buffer[kSegment];
    for (;;) {
        unsigned got = 0;
        int rc = blob.get()->getSegment(st.get(), sizeof buffer, buffer, &got);
        st.Check();
        // RESULT_SEGMENT means the buffer held only part of a longer segment, so the loop keeps
        // reading the rest.
        if (rc == Firebird::IStatus::RESULT_OK || rc == Firebird::IStatus::RESULT_SEGMENT) {
            content.append(buffer, got);
        } else {
            break;  // RESULT_NO_DATA: end of the blob
        }
    }
    blob.Close(st);
    return content;
}

}  // namespace corvano
