#pragma once
// The command frame that both services speak on every TCP connection.
//
// Wire form: the length line, i.e. the body size N in ASCII decimal followed
// by CR LF, then the N-byte body: command byte, status byte, text length as a
// signed 32-bit little-endian integer, then the text bytes (raw single-byte
// text, passed through unchanged).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tcp_server.h"

namespace corvano {

// One frame in memory. A record that has not been filled is all zero with an
// empty text. After a read, nTextLength always equals szText.size().
struct TCommandRecordFull {
    uint8_t bCommand = 0;
    uint8_t bStatus = 0;
    int32_t nTextLength = 0;
    std::string szText;  // raw bytes
};

constexpr std::size_t kFrameHeaderSize = 6;
// The longest length line accepted (a 64-bit number has at most 20 digits).
constexpr std::size_t kMaxFrameLengthLine = 20;
constexpr std::size_t kDefaultMaxFrameBody = 64u * 1024u * 1024u;
constexpr std::chrono::milliseconds kDefaultFrameReadTimeout{40000};

// Process-wide limits of Read_CommandRecord. A frame announcing a larger body
// is refused and its connection closed, before anything is allocated for it.
void SetMaxFrameBody(std::size_t bytes);
std::size_t MaxFrameBody();
// The memory all connections together may hold for frame bodies being read
// at once (default 256 MiB, four frames of the largest size). What counts is
// the bytes that have arrived, past the first kFrameBudgetExempt of each body:
// a body that announces much and sends little holds little. A body whose
// bytes find no room waits for it (up to the read time-out), then is refused
// (logged, the connection closed); one frame at a time may go past the
// budget rather than wait, so frames never stall each other.
constexpr std::size_t kDefaultFrameMemoryBudget = 256u * 1024u * 1024u;
constexpr std::size_t kFrameBudgetExempt = 64u * 1024u;
void SetFrameMemoryBudget(std::size_t bytes);
struct FrameMemoryUse {
    std::size_t budget, inUse, peak;
};
FrameMemoryUse FrameMemory();
// Starts a new peak from the current use (tests).
void ResetFrameMemoryPeak();

// Memory a command needs besides its frame's body while it handles it (the
// tree of a SEND's document while it is parsed and checked), held in the same
// budget as the bodies being read. Take waits for room as a body's bytes do
// (one holder at a time, body or reservation, may go past the budget) until
// `until`, and is false when none came; the memory is given back when the
// reservation ends.
class FrameMemoryReservation {
public:
    FrameMemoryReservation() = default;
    ~FrameMemoryReservation();
    FrameMemoryReservation(const FrameMemoryReservation&) = delete;
    FrameMemoryReservation& operator=(const FrameMemoryReservation&) = delete;
    bool Take(std::size_t bytes, std::chrono::steady_clock::time_point until);

private:
    std::size_t held_ = 0;
};
// The read time-out (default 40 s; tests shorten it). From its first byte a
// frame's length line must arrive within it; its body may take as long as it
// needs, as long as no wait for more bytes lasts longer than the time-out and
// each window of at least kDefaultFrameRateWindow brings the minimum rate
// (1 KiB/s): a slow link's large frame arrives, a peer that stalls or sends
// a byte now and then is cut off. A connection idle between frames waits
// without limit.
constexpr std::chrono::milliseconds kDefaultFrameRateWindow{60000};
constexpr std::size_t kDefaultFrameMinimumRate = 1024;
// The window and minimum rate (bytes per second) of every body; tests
// shorten the window.
void SetFrameMinimumRate(std::chrono::milliseconds window, std::size_t bytesPerSecond);
void SetFrameReadTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds FrameReadTimeout();

// The body of a frame: the 6 header bytes and the text.
std::string BuildFrameBody(uint8_t command, uint8_t status, std::string_view text);
// Fills the record from a body of at least kFrameHeaderSize bytes. A text
// length larger than the bytes present takes the bytes present; a negative
// one takes none. Throws std::invalid_argument for a shorter body.
void ParseFrameBody(std::string_view body, TCommandRecordFull& record);
// The length line's number (without the line end). Throws
// std::invalid_argument for anything but decimal digits, and for a negative
// number; a number too large for 64 bits reads as SIZE_MAX.
std::size_t ParseFrameLengthLine(std::string_view line);

// Sends one frame: the length line, then the whole body in one write.
// Connection failures are raised (TcpError).
void Write_CommandRecord(TcpConnection& connection, uint8_t status, uint8_t command, std::string_view text);

// Receives one frame into the record (which is reset first); true when a
// frame was read. A length line 0 is no frame, nor is an empty line (CR LF
// or LF alone): false, unlogged, and the connection goes on.
// Every read failure (a length line that is not a decimal number, too long
// or not complete in time, an announced body too large, a body that is
// short, late or finds no room in the budget, the peer's close) is reported
// once, "Errore in lettura stream : " + the error text, to the daily log
// (with the caller's switch) and to the event log; then the connection is
// closed, the record stays unfilled and the result is false. The bytes that
// follow a failure are never read as a command.
bool Read_CommandRecord(TcpConnection& connection, TCommandRecordFull& record, bool logSwitch);

// One receive turn of a connection handler: false when the connection is gone
// (logged as "Non connesso : AContext.Connection.Connected") or no frame was
// read; otherwise reads one frame into the record and returns true. It waits
// for the first byte of the next frame blocked in the kernel, without limit
// (TcpConnection::Interrupt ends the wait).
bool ReceiveTurn(TcpConnection& connection, TCommandRecordFull& record, bool logSwitch);

}  // namespace corvano
