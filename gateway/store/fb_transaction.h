#pragma once
// One transaction: read committed, record version, waiting on locks.
// A transaction that is neither committed nor rolled back is rolled back
// when it goes out of scope.
#include "gateway/store/fb_client.h"

namespace corvano {

class FbAttachment;

class FbTransaction {
public:
    enum class Mode { ReadWrite, ReadOnly };
    // Throws FbError when the connection is not open or the start fails.
    // A read-only transaction reads committed data and costs no write at its end.
    explicit FbTransaction(FbAttachment& att, Mode mode = Mode::ReadWrite);
    ~FbTransaction();
    FbTransaction(const FbTransaction&) = delete;
    FbTransaction& operator=(const FbTransaction&) = delete;

    void Commit();
    void Rollback();
    bool IsActive() const { return tra_ != nullptr; }

    Firebird::ITransaction* get() const { return tra_; }
    FbAttachment& Attachment() const { return att_; }

private:
    FbAttachment& att_;
    Firebird::ITransaction* tra_ = nullptr;
};

}  // namespace corvano
