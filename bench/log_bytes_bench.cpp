// Daily-log bytes per byte a client sends, command by command, with the
// inputs a hostile client would choose to make the log grow: documents that
// are not well-formed or too deep, batches of the smallest searches a SEND
// takes, long identifiers for CHECK and GET, DELETE lists of empty and
// unknown entries, a long TEST, an unknown command. The real worker and TCP
// server with their database and the daily log on; the processing thread is
// not started (what the worker writes per search is its own work, not a
// command's).
#include "bench/load_driver.h"
#include "common/daily_log.h"
#include "common/frame_client.h"
#include "gateway/core/my_service_thread.h"
#include "platform/executable_dir.h"

#include <filesystem>
#include <memory>

namespace corvano::bench {
namespace {

struct Gateway {
    Installation installation;
    TcpServer server;
    std::unique_ptr<TMyServiceThread2> worker;
    Gateway() {
        server.SetBindAddress("127.0.0.1");
        server.SetPort(0);
        worker = std::make_unique<TMyServiceThread2>("1", server);
    }
    ~Gateway() {
        server.Stop();
        worker.reset();
    }
    std::uintmax_t LogBytes() const {
        std::error_code ec;
        const auto size = std::filesystem::file_size(DailyLogPath(), ec);
        return ec ? 0 : size;
    }
};

// Sends one frame and waits for its reply, or for a TEST behind it when the
// command has none.
void Exchange(uint16_t port, uint8_t command, const std::string& text) {
    FrameClient client;
    client.Connect("127.0.0.1", port, std::chrono::seconds(5));
    client.Send(command, 0, text);
    client.Send(kCmdTest, 0, "");
    for (int replies = 0; replies < 2; ++replies) {
        const auto reply = client.Receive(std::chrono::seconds(600));
        if (!reply || reply->bCommand == kCmdTest) return;
    }
}

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace
}  // namespace corvano::bench

int main() {
    using namespace corvano;
    using namespace corvano::bench;
    struct Input {
        const char* what;
        uint8_t command;
        std::string text;
    };
    const std::string smallest = "<Ricerca><DataRichiesta>1/1/26</DataRichiesta></Ricerca>";
    const std::string plate = "<Ricerca><DataRichiesta>1/1/26</DataRichiesta><Targa numero=\"" + std::string(100, 'X') +
                              "\"/></Ricerca>";
    const Input inputs[] = {
        {"SEND not well-formed (1 MB)", kCmdSend, "<Ricerche>" + Repeat("<a/>", 250'000)},
        {"SEND with a second root (1 MB)", kCmdSend, "<Ricerche/>" + Repeat("<a/>", 250'000)},
        {"SEND nested too deep", kCmdSend, Repeat("<Ricerche>", 40) + Repeat("</Ricerche>", 40)},
        {"SEND of 10,000 smallest searches", kCmdSend, "<Ricerche><Fast>" + Repeat(smallest, 10'000) + "</Fast></Ricerche>"},
        {"SEND of 2,000 searches with 100-letter plates", kCmdSend,
         "<Ricerche><Slow>" + Repeat(plate, 2'000) + "</Slow></Ricerche>"},
        {"CHECK of a 1 MB identifier", kCmdCheck, std::string(1'000'000, '{')},
        {"GET of a 1 MB identifier", kCmdGet, std::string(1'000'000, '{')},
        {"DELETE of 1,000,000 empty entries", kCmdDelete, std::string(1'000'000, ';')},
        {"DELETE of 25,000 unknown identifiers", kCmdDelete, Repeat("x:{00000000-0000-0000-0000-000000000000};", 25'000)},
        {"TEST of 1 MB", kCmdTest, std::string(1'000'000, 't')},
        {"unknown command", 9, std::string(1'000'000, 'u')},
    };
    Gateway gw;
    const uint16_t port = gw.server.Port();
    double received = 0, written = 0, worst = 0;
    for (const Input& input : inputs) {
        const auto before = gw.LogBytes();
        Exchange(port, input.command, input.text);
        const double bytes = static_cast<double>(gw.LogBytes() - before);
        const double ratio = bytes / static_cast<double>(input.text.size());
        std::printf("%-48s %9zu bytes sent, %9.0f bytes of log: %.3f per byte\n", input.what, input.text.size(), bytes,
                    ratio);
        received += static_cast<double>(input.text.size());
        written += bytes;
        worst = std::max(worst, ratio);
    }
    std::printf("all commands: %.0f bytes sent, %.0f bytes of log\n", received, written);
    Figure("daily-log bytes per byte received, worst command with hostile input", worst, "bytes/byte", "<= 4",
           worst <= 4);
    return 0;
}
