#pragma once
// The command frame as the client writes and reads it, apart from any
// socket: a length line (decimal body size, CR LF), then the body (command
// byte, status byte, text length as 32-bit little-endian, text bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvano::client {

struct Frame {
    uint8_t command = 0;
    uint8_t status = 0;
    std::string text;  // bytes as received
};

// The whole frame, length line included.
std::string EncodeFrame(uint8_t command, uint8_t status, std::string_view text);
// The same, appended to out (whose memory is reused from frame to frame).
void AppendFrame(std::string& out, uint8_t command, uint8_t status, std::string_view text);

// Reads one reply from bytes as they arrive. Strict: a reply whose length
// line is not plain decimal digits ended by LF (CR before it optional), is
// longer than 20 characters, announces a body shorter than 6 bytes or larger
// than the limit, or whose text length disagrees with its body, is an error.
class FrameReader {
public:
    enum class State { NeedMore, Done, Error };
    static constexpr std::size_t kMaxLengthLine = 20;
    static constexpr std::size_t kDefaultMaxBody = 1024u * 1024u * 1024u;

    explicit FrameReader(std::size_t maxBody = kDefaultMaxBody) : maxBody_(maxBody) {}

    // Takes bytes from data (up to size) and returns the state reached;
    // used tells how many were taken (the bytes after a whole frame are left
    // for the next one).
    State Feed(const char* data, std::size_t size, std::size_t& used);
    State state() const { return state_; }
    const Frame& frame() const { return frame_; }
    Frame TakeFrame() { return std::move(frame_); }
    const std::string& error() const { return error_; }
    // True once any byte of the reply has been read.
    bool Started() const { return started_; }
    void Reset();

private:
    State Fail(std::string why);

    std::size_t maxBody_;
    State state_ = State::NeedMore;
    bool started_ = false;
    bool inBody_ = false;
    std::string line_;
    std::size_t bodySize_ = 0;
    std::string header_;
    Frame frame_;
    std::string error_;
};

}  // namespace corvano::client
