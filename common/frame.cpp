#include "common/frame.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/daily_log.h"
#include "common/service_metrics.h"
#include "platform/mutex.h"

namespace corvano {
namespace {

std::atomic<std::size_t> g_maxFrameBody{kDefaultMaxFrameBody};
std::atomic<long long> g_frameReadTimeoutMs{kDefaultFrameReadTimeout.count()};
std::atomic<long long> g_frameRateWindowMs{kDefaultFrameRateWindow.count()};
std::atomic<std::size_t> g_frameMinimumRate{kDefaultFrameMinimumRate};

// A length line as it may appear in a log line: control bytes and bytes
// outside ASCII shown as '?'.
std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) c = '?';
    }
    return out;
}

// A failure after which the next byte on the connection is no longer the
// start of a frame.
class FrameLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The memory of the frame bodies being read at once, across all connections.
struct FrameBudget {
    Mutex lock;
    std::condition_variable_any freed;
    std::size_t total GUARDED_BY(lock) = kDefaultFrameMemoryBudget;
    std::size_t inUse GUARDED_BY(lock) = 0;
    std::size_t peak GUARDED_BY(lock) = 0;
    // The one frame allowed past the total (see FrameBudgetShare::Take).
    const void* overdraft GUARDED_BY(lock) = nullptr;
};

FrameBudget& Budget() {
    static FrameBudget budget;
    return budget;
}

// The share of the budget one body holds while it is read: the bytes that
// have arrived, past the first kFrameBudgetExempt (those need no share:
// their memory is bounded by the number of connections, and ordinary
// commands never wait on large frames). A body that announces much and sends
// little holds little.
//
// When the bytes that arrive do not fit, and no other frame is past the total,
// this frame goes past it (at most one frame at a time, so the memory stays
// below the total plus one largest frame): frames that wait on each other for
// room would otherwise all stall. Otherwise it waits for room up to `until`,
// and is then refused (its connection is closed and its share freed).
class FrameBudgetShare {
public:
    FrameBudgetShare() = default;
    void Take(std::size_t bytes, std::size_t announced, TcpConnection::Deadline until) {
        received_ += bytes;
        if (received_ <= kFrameBudgetExempt) return;
        const std::size_t wanted = received_ - kFrameBudgetExempt - held_;
        FrameBudget& b = Budget();
        MutexLock lock(b.lock);
        for (;;) {
            if (b.overdraft == this || b.inUse + wanted <= b.total) break;
            if (b.overdraft == nullptr) {
                b.overdraft = this;
                break;
            }
            if (b.freed.wait_until(lock, until) == std::cv_status::timeout &&
                !(b.overdraft == nullptr || b.inUse + wanted <= b.total)) {
                throw FrameLost("Frame of " + std::to_string(announced) + " bytes refused: the frames being read hold " +
                                std::to_string(b.inUse) + " of the " + std::to_string(b.total) +
                                " bytes allowed for all of them");
            }
        }
        b.inUse += wanted;
        b.peak = std::max(b.peak, b.inUse);
        held_ += wanted;
    }
    ~FrameBudgetShare() {
        if (held_ == 0) return;
        FrameBudget& b = Budget();
        {
            MutexLock lock(b.lock);
            b.inUse -= held_;
            if (b.overdraft == this) b.overdraft = nullptr;
        }
        b.freed.notify_all();
    }
    FrameBudgetShare(const FrameBudgetShare&) = delete;
    FrameBudgetShare& operator=(const FrameBudgetShare&) = delete;

private:
    std::size_t received_ = 0;
    std::size_t held_ = 0;
};

// The pace of a body as it arrives, in windows of at least the rate window:
// when a window ends with fewer bytes than the minimum rate asks for over
// its length, the body is given up. A slow but steady sender passes; one
// that sends a byte now and then to keep each wait alive does not.
class BodyPace {
public:
    BodyPace(std::size_t announced, std::chrono::milliseconds window, std::size_t minimumRate)
        : announced_(announced), window_(window), minimumRate_(minimumRate), windowStart_(Clock::now()) {}
    void Arrived(std::size_t bytes) {
        received_ += bytes;
        const auto now = Clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart_);
        if (elapsed < window_) return;
        const std::size_t inWindow = received_ - receivedAtStart_;
        if (static_cast<long double>(inWindow) * 1000 < static_cast<long double>(minimumRate_) * elapsed.count()) {
            throw FrameLost("Frame of " + std::to_string(announced_) + " bytes too slow: " +
                            std::to_string(inWindow) + " bytes in " + std::to_string(elapsed.count() / 1000) +
                            " s, below " + std::to_string(minimumRate_) + " bytes/s");
        }
        windowStart_ = now;
        receivedAtStart_ = received_;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::size_t announced_;
    std::chrono::milliseconds window_;
    std::size_t minimumRate_;
    Clock::time_point windowStart_;
    std::size_t received_ = 0;
    std::size_t receivedAtStart_ = 0;
};

// ParseFrameBody for a body read here: the text keeps the body's storage
// instead of a copy of it, so a large frame is not held twice.
void TakeFrameBody(std::string&& body, TCommandRecordFull& record) {
    // The header alone: command and status (and the error for a short body).
    ParseFrameBody(std::string_view(body).substr(0, kFrameHeaderSize), record);
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i) raw |= static_cast<uint32_t>(static_cast<unsigned char>(body[2 + i])) << (8 * i);
    const auto announced = static_cast<int32_t>(raw);
    std::size_t take = 0;
    if (announced > 0) take = std::min(static_cast<std::size_t>(announced), body.size() - kFrameHeaderSize);
    body.erase(0, kFrameHeaderSize);
    body.resize(take);
    record.szText = std::move(body);
    record.nTextLength = static_cast<int32_t>(take);
}

void ReportReadFailure(bool logSwitch, const std::string& error) {
    ProcessServiceMetrics().framesUnreadable.Add();
    ReportToDailyAndEventLog(logSwitch, "Errore in lettura stream : " + error);
}

}  // namespace

void SetMaxFrameBody(std::size_t bytes) { g_maxFrameBody = bytes; }
std::size_t MaxFrameBody() { return g_maxFrameBody; }

void SetFrameMemoryBudget(std::size_t bytes) {
    FrameBudget& b = Budget();
    {
        MutexLock lock(b.lock);
        b.total = bytes;
    }
    b.freed.notify_all();
}

FrameMemoryUse FrameMemory() {
    FrameBudget& b = Budget();
    MutexLock lock(b.lock);
    return {b.total, b.inUse, b.peak};
}

void ResetFrameMemoryPeak() {
    FrameBudget& b = Budget();
    MutexLock lock(b.lock);
    b.peak = b.inUse;
}

bool FrameMemoryReservation::Take(std::size_t bytes, std::chrono::steady_clock::time_point until) {
    FrameBudget& b = Budget();
    MutexLock lock(b.lock);
    for (;;) {
        if (b.overdraft == this || b.inUse + bytes <= b.total) break;
        if (b.overdraft == nullptr) {
            b.overdraft = this;
            break;
        }
        if (b.freed.wait_until(lock, until) == std::cv_status::timeout &&
            !(b.overdraft == nullptr || b.inUse + bytes <= b.total))
            return false;
    }
    b.inUse += bytes;
    b.peak = std::max(b.peak, b.inUse);
    held_ += bytes;
    return true;
}

FrameMemoryReservation::~FrameMemoryReservation() {
    FrameBudget& b = Budget();
    {
        MutexLock lock(b.lock);
        b.inUse -= held_;
        if (b.overdraft == this) b.overdraft = nullptr;
    }
    b.freed.notify_all();
}

void SetFrameReadTimeout(std::chrono::milliseconds timeout) { g_frameReadTimeoutMs = timeout.count(); }

void SetFrameMinimumRate(std::chrono::milliseconds window, std::size_t bytesPerSecond) {
    g_frameRateWindowMs = window.count();
    g_frameMinimumRate = bytesPerSecond;
}
std::chrono::milliseconds FrameReadTimeout() { return std::chrono::milliseconds(g_frameReadTimeoutMs.load()); }

std::string BuildFrameBody(uint8_t command, uint8_t status, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("Frame text of " + std::to_string(text.size()) + " bytes is too long");
    }
    const auto length = static_cast<uint32_t>(text.size());
    std::string body;
    body.reserve(kFrameHeaderSize + text.size());
    body.push_back(static_cast<char>(command));
    body.push_back(static_cast<char>(status));
    for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<char>((length >> shift) & 0xFF));
    if (!text.empty()) body.append(text);
    return body;
}

void ParseFrameBody(std::string_view body, TCommandRecordFull& record) {
    if (body.size() < kFrameHeaderSize) {
        throw std::invalid_argument("Frame body of " + std::to_string(body.size()) +
                                    " bytes is shorter than its 6-byte header");
    }
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i) raw |= static_cast<uint32_t>(static_cast<unsigned char>(body[2 + i])) << (8 * i);
    const auto announced = static_cast<int32_t>(raw);
    const std::size_t present = body.size() - kFrameHeaderSize;
    std::size_t take = 0;
    if (announced > 0) take = std::min(static_cast<std::size_t>(announced), present);

    record.bCommand = static_cast<uint8_t>(body[0]);
    record.bStatus = static_cast<uint8_t>(body[1]);
    record.szText.assign(body.substr(kFrameHeaderSize, take));
    record.nTextLength = static_cast<int32_t>(take);
}

std::size_t ParseFrameLengthLine(std::string_view line) {
    if (!line.empty() && line.front() == '-' && line.size() > 1 &&
        line.find_first_not_of("0123456789", 1) == std::string_view::npos) {
        throw std::invalid_argument("Invalid frame length " + std::string(line));
    }
    if (line.empty() || line.find_first_not_of("0123456789") != std::string_view::npos) {
        throw std::invalid_argument("'" + Printable(line) + "' is not a valid integer value");
    }
    std::size_t value = 0;
    for (char c : line) {
        const auto digit = static_cast<std::size_t>(c - '0');
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) {
            return std::numeric_limits<std::size_t>::max();
        }
        value = value * 10 + digit;
    }
    return value;
}

void Write_CommandRecord(TcpConnection& connection, uint8_t status, uint8_t command, std::string_view text) {
    // The length line and the body leave in a single write: written apart, the
    // body would wait for the peer's delayed acknowledgement of the line
    // (Nagle), some 40 ms per frame.
    const std::string body = BuildFrameBody(command, status, text);
    std::string frame = std::to_string(body.size()) + "\r\n";
    frame.reserve(frame.size() + body.size());
    frame.append(body);
    connection.Write(frame);
}

bool Read_CommandRecord(TcpConnection& connection, TCommandRecordFull& record, bool logSwitch) {
    record = TCommandRecordFull{};
    connection.SetReadTimeout(FrameReadTimeout());
    const std::chrono::milliseconds timeout = connection.ReadTimeout();
    // The whole length line within the read time-out; the body as long as it
    // keeps coming (no wait longer than the time-out) at the minimum rate
    // over each window: a peer that trickles a byte now and then is cut off
    // like one that stops, a slow link is not.
    const auto start = std::chrono::steady_clock::now();
    try {
        std::string line;
        try {
            line = connection.ReadLine(timeout, kMaxFrameLengthLine, start + timeout);
        } catch (const TcpError& e) {
            throw FrameLost(e.what());
        }
        // An empty line (CR LF or LF alone, as line-oriented writers put
        // after a body) is no frame and loses nothing: skipped quietly.
        if (line.empty()) return false;
        std::size_t size = 0;
        try {
            size = ParseFrameLengthLine(line);
        } catch (const std::invalid_argument& e) {
            throw FrameLost(e.what());
        }
        if (size == 0) return false;  // nothing to handle, and nothing lost
        if (size > MaxFrameBody()) {
            throw FrameLost("Frame of " + line + " bytes exceeds the limit of " + std::to_string(MaxFrameBody()) +
                            " bytes");
        }
        FrameBudgetShare share;
        BodyPace pace(size, std::chrono::milliseconds(g_frameRateWindowMs.load()), g_frameMinimumRate.load());
        std::string body;
        try {
            body = connection.ReadExact(size, timeout, TcpConnection::Deadline::max(), [&](std::size_t bytes) {
                pace.Arrived(bytes);
                share.Take(bytes, size, std::chrono::steady_clock::now() + timeout);
            });
        } catch (const TcpError& e) {
            throw FrameLost(e.what());
        }
        try {
            TakeFrameBody(std::move(body), record);
        } catch (const std::invalid_argument& e) {
            throw FrameLost(e.what());
        }
        ProcessServiceMetrics().framesRead[record.bCommand].Add();
        return true;
    } catch (const FrameLost& e) {
        record = TCommandRecordFull{};
        ReportReadFailure(logSwitch, e.what());
        connection.Close();
    }
    return false;
}

bool ReceiveTurn(TcpConnection& connection, TCommandRecordFull& record, bool logSwitch) {
    record = TCommandRecordFull{};
    if (!connection.Connected()) {
        LogLine(logSwitch, "Non connesso : AContext.Connection.Connected");
        return false;
    }
    // Between frames a connection waits in the kernel, as long as it likes;
    // its frame's time starts with the first byte.
    if (!connection.WaitForData(-1)) return false;
    return Read_CommandRecord(connection, record, logSwitch);
}

}  // namespace corvano
