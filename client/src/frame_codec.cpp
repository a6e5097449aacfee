/*
 * Writes command frames and reads reply frames from raw bytes as they arrive. A frame is a decimal
 * length line ending in CR LF, which counts the 6 header bytes plus the text, followed by the
 * command byte, the status byte, a 4-byte little-endian text length and the text.
 * FrameReader::Feed moves through three phases across calls: the length line goes into line_, the
 * header into header_ and the text into frame_.text. It stops at Done or Error, and after either
 * it takes no bytes until Reset is called.
 */
#include "client/src/frame_codec.h"

#include <algorithm>
#include <cstring>

namespace corvano::client {
namespace {

// The peer's bytes in quotes, each one that is not printable ASCII as \xNN.
std::string Quoted(std::string_view bytes) {
    // The backslash is escaped too, so a literal "\x" in the peer's bytes cannot be mistaken for
    // an escape; a LF byte comes out as \x0a.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "'";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out + "'";
}

}  // namespace

void AppendFrame(std::string& out, uint8_t command, uint8_t status, std::string_view text) {
    char line[24];
    // Digits are written backward from the end of the buffer. The 24 bytes hold the 20 digits of
    // the largest size_t plus CR LF. For text "abc", n is 9 and the line is "9\r\n".
    std::size_t n = 6 + text.size(), at = sizeof line;
    line[--at] = '\n';
    line[--at] = '\r';
    do {
        line[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    out.append(line + at, sizeof line - at);
    out += static_cast<char>(command);
    out += static_cast<char>(status);
    const auto length = static_cast<uint32_t>(text.size());
    // The low byte goes first, so a 300-byte text gives 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((length >> shift) & 0xFF);
    out.append(text);
}

std::string EncodeFrame(uint8_t command, uint8_t status, std::string_view text) {
    std::string out;
    // The extra 32 bytes cover the longest length line (22 bytes) and the 6-byte header, so the
    // append needs no regrowth.
    out.reserve(text.size() + 32);
    AppendFrame(out, command, status, text);
    return out;
}

void FrameReader::Reset() {
    state_ = State::NeedMore;
    started_ = inBody_ = false;
    line_.clear();
    header_.clear();
    bodySize_ = 0;
    frame_ = Frame{};
    error_.clear();
}

// Keeps the reason for error() and pins state_ at Error, which Feed then returns until Reset.
FrameReader::State FrameReader::Fail(std::string why) {
    error_ = std::move(why);
    return state_ = State::Error;
}

FrameReader::State FrameReader::Feed(const char* data, std::size_t size, std::size_t& used) {
    used = 0;
    // After Done or Error the same state comes back with used left at 0.
    if (state_ != State::NeedMore) return state_;
    if (size > 0) started_ = true;
    while (used < size && !inBody_) {
        const char c = data[used++];
        if (c == '\n') {
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            if (line_.empty()) return Fail("the reply's length line is empty");
            std::size_t n = 0;
            for (const char d : line_) {
                if (d < '0' || d > '9') return Fail(Quoted(line_) + " is not a valid integer value (the reply's length line)");
                // The check runs before multiplying, so n*10 + digit never exceeds maxBody_. With
                // maxBody_ 100, n 10 and digit 5: (100-5)/10 = 9 is less than 10, so 105 fails.
                if (n > (maxBody_ - (d - '0')) / 10) return Fail("the reply announces a body larger than the limit");
                n = n * 10 + static_cast<std::size_t>(d - '0');
            }
            if (n < 6) return Fail("the reply's body of " + std::to_string(n) + " bytes is shorter than its header");
            bodySize_ = n;
            inBody_ = true;
            // The reserve is capped at 1 MiB so an announced size alone cannot allocate up to the
            // limit; the text grows as bytes arrive.
            frame_.text.reserve(std::min<std::size_t>(n - 6, 1u << 20));
        } else {
            line_ += c;
            // The one extra character leaves room for the CR that is stripped when LF arrives.
            if (line_.size() > kMaxLengthLine + 1) return Fail("the reply's length line is too long");
        }
    }
    if (!inBody_) return state_;
    // The 6 header bytes, then the text straight into the frame.
    while (header_.size() < 6 && used < size) header_ += data[used++];
    if (header_.size() < 6) return state_;
    uint32_t length = 0;
    for (int k = 0; k < 4; ++k) length |= static_cast<uint32_t>(static_cast<unsigned char>(header_[2 + k])) << (8 * k);
    if (length != bodySize_ - 6)
        return Fail("the reply's text length " + std::to_string(static_cast<int32_t>(length)) +
                    " disagrees with its body of " + std::to_string(bodySize_) + " bytes");
    // Takes only the bytes this frame still lacks; the rest stay unused and are left for the
    // caller.
    const std::size_t take = std::min(size - used, bodySize_ - 6 - frame_.text.size());
    frame_.text.append(data + used, take);
    used += take;
    if (frame_.text.size() < bodySize_ - 6) return state_;
    frame_.command = static_cast<uint8_t>(header_[0]);
    frame_.status = static_cast<uint8_t>(header_[1]);
    return state_ = State::Done;
}

}  // namespace corvano::client
