#pragma once
// One client's connection to the gateway and what it has done with each
// request identifier: the C++ side of the library, under the C interface
// and under vrexctl.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/src/frame_codec.h"
#include "client/src/reply_decoder.h"
#include "client/src/socket_connection.h"

namespace corvano::client {

// A failure with its library status code (CORVANO_E...) and its message.
struct ClientError {
    int code;
    std::string message;
};

class Session {
public:
    Session(std::string host, uint16_t port, std::chrono::milliseconds connectTimeout,
            std::chrono::milliseconds readTimeout);

    // Connects now (commands connect by themselves when needed).
    void Connect();
    void Close() { socket_.Close(); }
    void SetReadTimeout(std::chrono::milliseconds t) { readTimeout_ = t; }

    // Sends one frame and reads its reply. Throws ClientError; any failure
    // of the exchange closes the connection.
    Frame Exchange(uint8_t command, std::string_view text, uint8_t status = 0);
    // Sends one frame without reading a reply.
    void SendFrame(uint8_t command, std::string_view text, uint8_t status = 0);
    Frame ReadReply();

    void Test();
    // SEND of bytes as they are (Windows-1252 text). With probe, a TEST goes
    // out right behind it: the gateway answers commands in order, so a TEST
    // reply first means the SEND got none (CORVANO_ENOREPLY).
    std::string Send(std::string_view bytes, bool probe = true);
    // Outcomes are CORVANO_READY ... CORVANO_UNKNOWN.
    int Check(const std::string& id);
    int Get(const std::string& id, SearchResult& result);
    void Delete(const std::string& id);
    // CORVANO_OK or CORVANO_EDEADLINE; the outcome as for Get.
    int WaitNext(const std::string& id, std::chrono::milliseconds poll, std::chrono::milliseconds deadline,
                 int& outcome, SearchResult& result);

    // The outcome a "not present" answer stands for, from this session's history.
    int NothingThere(const std::string& id) const;

private:
    struct History {
        bool sent = false;
        bool withdrawn = false;
        int collected = 0;
    };
    [[noreturn]] void Fail(int code, std::string message);
    void EnsureConnected();

    std::string host_;
    uint16_t port_;
    std::chrono::milliseconds connectTimeout_, readTimeout_;
    SocketConnection socket_;
    std::string buffered_;  // bytes received past the last reply
    std::string out_;       // the frames being sent (its memory reused)
    std::vector<char> in_;  // receive buffer
    std::map<std::string, History> history_;
};

}  // namespace corvano::client
