// The client library's reading of the gateway's replies: the input is what a
// gateway sends on one connection. Its frames are read in pieces of every
// size the first byte picks, and each frame is read as the reply of every
// command, GET's document included. Whatever the bytes, the reader ends in a
// frame, an error or a wish for more, and never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/src/frame_codec.h"
#include "client/src/reply_decoder.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

template <typename F>
void Tolerant(F&& f) {
    try {
        f();
    } catch (const corvano::client::MalformedReply&) {
    } catch (const corvano::client::SendRejected&) {
    }
}

void ReadAsEveryReply(const corvano::client::Frame& frame) {
    using namespace corvano::client;
    Tolerant([&] { DecodeTest(frame); });
    Tolerant([&] { DecodeSend(frame); });
    Tolerant([&] { DecodeCheck(frame); });
    Tolerant([&] { DecodeDelete(frame, "id:x"); });
    Tolerant([&] {
        std::vector<SearchResult> results;
        if (DecodeGet(frame, results) == Lookup::Ready) {
            Check(results.size() == 1);
            Check(IsValidUtf8(results[0].document));
            Check(IsValidUtf8(results[0].esito));
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    std::size_t left = size - 1;
    corvano::client::FrameReader reader(4096);
    while (left > 0) {
        std::size_t used = 0;
        const auto state = reader.Feed(bytes, std::min(piece, left), used);
        Check(used <= std::min(piece, left));
        bytes += used;
        left -= used;
        if (state == corvano::client::FrameReader::State::Error) break;
        if (state == corvano::client::FrameReader::State::Done) {
            ReadAsEveryReply(reader.frame());
            reader.Reset();
        } else {
            Check(used == std::min(piece, left + used));
        }
    }
    // The whole input as a GET reply's text as well.
    Tolerant([&] {
        corvano::client::ReadGetReplyText(std::string(reinterpret_cast<const char*>(data), size));
    });
    return 0;
}
