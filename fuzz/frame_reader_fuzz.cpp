// The command frame reader over a real connection: the input is everything a
// peer sends before it closes. Read_CommandRecord is called until the
// connection has nothing more, as a connection handler does.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/frame.h"
#include "platform/tcp_server.h"

namespace {

// More than any socket pair buffers by default would block the write below.
constexpr std::size_t kMaxInput = 64 * 1024;
// Small enough that the "frame too large" path is reached by short inputs.
constexpr std::size_t kMaxBody = 512;

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvano::SetMaxFrameBody(kMaxBody);
    corvano::SetFrameReadTimeout(std::chrono::milliseconds(20));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        sent += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);  // the peer is done: every read ends instead of waiting

    corvano::TcpConnection connection(fds[0]);
    corvano::TCommandRecordFull record;
    // Each turn consumes at least one byte or ends the connection.
    for (std::size_t turn = 0; turn <= size + 1 && connection.Connected(); ++turn) {
        corvano::Read_CommandRecord(connection, record, false);
        Check(record.nTextLength >= 0);
        Check(static_cast<std::size_t>(record.nTextLength) == record.szText.size());
        Check(record.szText.size() <= kMaxBody);
    }
    Check(!connection.Connected());
    return 0;
}
