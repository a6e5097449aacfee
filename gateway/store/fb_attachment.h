#pragma once
// One connection (attachment) to a Firebird database.
#include "gateway/store/fb_client.h"

#include <string>
#include <string_view>

namespace corvano {

class FbTransaction;

struct FbConnectParams {
    // A plain file path opens the file with the embedded engine, no server;
    // "host:path" or "host/port:path" goes to a Firebird server.
    std::string database;
    std::string user;
    std::string password;
    // Character set of the connection: every text value crosses it as UTF-8.
    std::string charset = "UTF8";
};

class FbAttachment {
public:
    FbAttachment() = default;
    ~FbAttachment();
    FbAttachment(FbAttachment&& other) noexcept;
    FbAttachment& operator=(FbAttachment&& other) noexcept;
    FbAttachment(const FbAttachment&) = delete;
    FbAttachment& operator=(const FbAttachment&) = delete;

    // Throw FbError on failure.
    static FbAttachment Attach(const FbConnectParams& params);
    // A new database in SQL dialect 3 whose default character set is the
    // connection's; the connecting user becomes its owner.
    static FbAttachment Create(const FbConnectParams& params);

    bool IsOpen() const { return att_ != nullptr; }
    // Closes the connection; never throws (a failed detach only drops it).
    void Detach() noexcept;

    // Runs a statement without parameters or results (DDL).
    void ExecuteImmediate(FbTransaction& tra, std::string_view sql);

    Firebird::IAttachment* get() const { return att_; }

private:
    explicit FbAttachment(Firebird::IAttachment* att) : att_(att) {}
    Firebird::IAttachment* att_ = nullptr;
};

}  // namespace corvano
