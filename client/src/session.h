#pragma once
// One client's connection to the gateway and what it has done with each
// request identifier: the C++ side of the library, under the C interface
// and under vrexctl.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/src/frame_codec.h"
#include "client/src/reply_decoder.h"
#include "client/src/socket_connection.h"

namespace corvano::client {

// A failure with its library status code (CORVANO_E...) and its message;
// id is the identifier of a SEND whose searches were stored all the same
// (CORVANO_ESTORED).
struct ClientError {
    int code;
    std::string message;
    std::string id = {};
};

// What Lunvek answered a CONNECT: status 2 the VPN is up, 1 it is not (text says why).
struct VpnReply {
    int status = 0;
    std::string text;  // UTF-8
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
    // of the exchange closes the connection. The read time-out bounds the
    // whole reply, not each wait for a byte.
    Frame Exchange(uint8_t command, std::string_view text, uint8_t status = 0);
    // The same for a command that may go out twice with no harm (TEST,
    // CHECK, DELETE, Lunvek's TEST): on a connection that has carried
    // commands before, bytes that were there before the command went out are
    // told by their arrival time (where the system gives it) instead of a
    // look before sending, and a connection the service closed meanwhile is
    // opened anew and the command sent again.
    Frame Ask(uint8_t command, std::string_view text);
    // Sends one frame without reading a reply. A frame that came while no
    // command was waiting for one is CORVANO_EMALFORMED: the connection is
    // closed and nothing is sent.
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
    // CORVANO_OK or CORVANO_EDEADLINE; the outcome as for Get. The deadline
    // bounds the whole wait, the replies included (a reply still coming at
    // the deadline is cut, and its connection closed). idle, when set, is
    // called before each pause between polls.
    int WaitNext(const std::string& id, std::chrono::milliseconds poll, std::chrono::milliseconds deadline,
                 int& outcome, SearchResult& result, const std::function<void()>& idle = {});

    // Lunvek (port 1525): TEST, CONNECT with the VPN user and password
    // (UTF-8; the reply waits up to timeout), STOP.
    void VpnTest();
    VpnReply VpnConnect(std::string_view user, std::string_view password, std::chrono::milliseconds timeout);
    void VpnStop();

    // The outcome a "not present" answer stands for, from this session's history.
    int NothingThere(const std::string& id) const;

private:
    struct History {
        bool sent = false;
        bool withdrawn = false;
        int collected = 0;
    };
    [[noreturn]] void Fail(int code, std::string message);
    [[noreturn]] void Malformed(std::string message);
    // Connects when needed; with look, first makes sure nothing came that
    // answers no command (a system call).
    void EnsureConnected(bool look = true);
    // After the last reply of a command: bytes beyond it answer no command.
    void EndExchange();
    // sentAtNs (system clock, 0: not known): bytes of the reply that reached
    // this host before it are no reply.
    Frame ReadReply(int64_t sentAtNs);

    std::string host_;
    uint16_t port_;
    std::chrono::milliseconds connectTimeout_, readTimeout_;
    SocketConnection socket_;
    std::string buffered_;  // bytes received past the last reply
    bool used_ = false;      // the connection has carried a whole exchange
    bool replyStarted_ = false;  // the last reply read had begun to come
    std::string out_;       // the frames being sent (its memory reused)
    std::vector<char> in_;  // receive buffer
    // The end of the wait under way, which bounds its replies too.
    std::optional<std::chrono::steady_clock::time_point> waitEnd_;
    std::map<std::string, History> history_;
};

}  // namespace corvano::client
