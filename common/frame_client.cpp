/*
 * Wraps one TcpConnection for tools and tests. Connect opens it, Send and SendRaw write a frame or
 * raw bytes, and Receive waits for one reply frame and parses it. Every platform error
 * (TcpConnectError, TcpError) and every parse error (std::invalid_argument) is rethrown as a
 * FrameClientError whose Kind the caller can branch on. Connect must come first: until then, and
 * after Close, every call through Connection() throws Closed. Receive checks replies against the
 * same process-wide MaxFrameBody limit the services use.
 */
#include "common/frame_client.h"

#include <cstring>

#include "platform/tcp_client.h"

namespace corvano {
namespace {

// Maps a platform error to a client error. Closed stays Closed, TooLong (a line past its allowed
// length) becomes Malformed, and every other kind becomes Io with the platform's text.
FrameClientError FromTcpError(const TcpError& e) {
    switch (e.kind()) {
        case TcpError::Kind::Closed:
            return FrameClientError(FrameClientError::Kind::Closed, "connection closed by the service");
        case TcpError::Kind::TooLong:
            return FrameClientError(FrameClientError::Kind::Malformed, std::string("malformed reply: ") + e.what());
        default:
            return FrameClientError(FrameClientError::Kind::Io, e.what());
    }
}

}  // namespace

FrameClient::FrameClient() = default;
FrameClient::~FrameClient() = default;

void FrameClient::Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
    // Dropping the old connection first means a failed connect leaves the client closed (IsOpen
    // false), not still holding the previous peer.
    Close();
    const std::string where = host + ":" + std::to_string(port);
    try {
        connection_ = ConnectTcp(host, port, timeout);
    } catch (const TcpConnectError& e) {
        switch (e.kind()) {
            case TcpConnectError::Kind::Resolve:
                throw FrameClientError(FrameClientError::Kind::Resolve,
                                       "cannot resolve host '" + host + "': " + e.what());
            case TcpConnectError::Kind::Refused:
                throw FrameClientError(FrameClientError::Kind::Refused, "connection refused by " + where);
            case TcpConnectError::Kind::Timeout:
                throw FrameClientError(FrameClientError::Kind::ConnectTimeout,
                                       "no connection to " + where + " within " +
                                           std::to_string(timeout.count()) + " ms");
            // Io breaks out to the generic Io error below, which carries the platform's text.
            case TcpConnectError::Kind::Io:
                break;
        }
        throw FrameClientError(FrameClientError::Kind::Io, "cannot connect to " + where + ": " + e.what());
    }
}

TcpConnection& FrameClient::Connection() {
    if (!connection_) throw FrameClientError(FrameClientError::Kind::Closed, "not connected");
    return *connection_;
}

void FrameClient::Send(uint8_t command, uint8_t status, std::string_view text) {
    try {
        // Write_CommandRecord takes status before command, the reverse of Send's own parameter
        // order.
        Write_CommandRecord(Connection(), status, command, text);
    } catch (const TcpError& e) {
        throw FromTcpError(e);
    }
}

void FrameClient::SendRaw(std::string_view bytes) {
    try {
        Connection().Write(bytes);
    } catch (const TcpError& e) {
        throw FromTcpError(e);
    }
}

std::optional<TCommandRecordFull> FrameClient::Receive(std::chrono::milliseconds timeout) {
    TcpConnection& connection = Connection();
    // WaitForData is false both on a time-out and on a peer close. Connected() tells them apart,
    // so only a silent but open connection gives std::nullopt.
    if (!connection.WaitForData(static_cast<int>(timeout.count()))) {
        if (!connection.Connected()) {
            throw FrameClientError(FrameClientError::Kind::Closed, "connection closed by the service");
        }
        return std::nullopt;
    }
    try {
        // A line longer than kMaxFrameLengthLine surfaces as TcpError TooLong, which FromTcpError
        // turns into Malformed.
        const std::string line = connection.ReadLine(timeout, kMaxFrameLengthLine);
        std::size_t size = 0;
        try {
            size = ParseFrameLengthLine(line);
        } catch (const std::invalid_argument& e) {
            throw FrameClientError(FrameClientError::Kind::Malformed, std::string("malformed reply: ") + e.what());
        }
        TCommandRecordFull record;
        // A length line of 0 yields an all-zero record with empty text, not std::nullopt: the
        // caller sees an empty frame.
        if (size == 0) return record;
        // The size is checked before ReadExact, so an oversized announcement is refused before
        // anything is read or allocated for its body.
        if (size > MaxFrameBody()) {
            throw FrameClientError(FrameClientError::Kind::Malformed,
                                   "malformed reply: announced " + line + " bytes, more than the limit of " +
                                       std::to_string(MaxFrameBody()));
        }
        const std::string body = connection.ReadExact(size, timeout);
        try {
            ParseFrameBody(body, record);
        } catch (const std::invalid_argument& e) {
            throw FrameClientError(FrameClientError::Kind::Malformed, std::string("malformed reply: ") + e.what());
        }
        return record;
    } catch (const TcpError& e) {
        // A time-out after the first byte has arrived is an incomplete reply (Io), unlike the
        // silent wait above, which returns std::nullopt.
        if (e.kind() == TcpError::Kind::Timeout) {
            throw FrameClientError(FrameClientError::Kind::Io, "incomplete reply: " + std::string(e.what()));
        }
        throw FromTcpError(e);
    }
}

// Also true when the client was never connected or was closed.
bool FrameClient::PeerClosed() {
    return !connection_ || !connection_->Connected();
}

void FrameClient::Close() { connection_.reset(); }

}  // namespace corvano
