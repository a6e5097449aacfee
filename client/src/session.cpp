/*
 * Drives the gateway protocol over one SocketConnection. Each command frame is built with
 * AppendFrame and sent whole, and its reply is read by a FrameReader within the read time-out. Any
 * bytes past the reply are kept in buffered_ and treated as a frame that answers no command. Every
 * failure passes through Fail, which closes the socket and drops buffered_ before throwing
 * ClientError, so the next command reconnects through EnsureConnected. Ask adds a single resend
 * for repeatable commands, Send can pair a SEND with a trailing TEST, and history_ keeps per
 * identifier what was sent, withdrawn and collected so NothingThere can read a "not present"
 * answer.
 */
#include "client/src/session.h"

#include <thread>

#include "client/include/corvano_client.h"
#include "client/src/search_builder.h"
#include "common/text_encoding.h"

namespace corvano::client {
namespace {

// A NetResult outside the listed cases falls through to CORVANO_EINTERNAL.
int CodeOf(NetResult r) {
    switch (r) {
        case NetResult::Ok: return CORVANO_OK;
        case NetResult::Resolve: return CORVANO_ERESOLVE;
        case NetResult::Refused: return CORVANO_EREFUSED;
        case NetResult::ConnectTimeout: return CORVANO_ECONNECT_TIMEOUT;
        case NetResult::Timeout: return CORVANO_ETIMEOUT;
        case NetResult::Closed: return CORVANO_ECLOSED;
        case NetResult::Io: return CORVANO_EIO;
    }
    return CORVANO_EINTERNAL;
}

}  // namespace

Session::Session(std::string host, uint16_t port, std::chrono::milliseconds connectTimeout,
                 std::chrono::milliseconds readTimeout)
    : host_(std::move(host)), port_(port), connectTimeout_(connectTimeout), readTimeout_(readTimeout) {}

// Closing before throwing means a failed exchange never leaves a half-read connection, whose
// leftover bytes could later pass for another command's reply.
void Session::Fail(int code, std::string message) {
    socket_.Close();
    buffered_.clear();
    throw ClientError{code, std::move(message)};
}

void Session::Malformed(std::string message) { Fail(CORVANO_EMALFORMED, std::move(message)); }

// buffered_ and used_ describe the previous connection, so both are reset before a new one opens.
// Ask resends only on a connection that has carried a whole exchange.
void Session::Connect() {
    std::string message;
    buffered_.clear();
    used_ = false;
    const NetResult r = socket_.Connect(host_, port_, connectTimeout_, message);
    if (r != NetResult::Ok) Fail(CodeOf(r), message);
}

void Session::EnsureConnected(bool look) {
    // Bytes left from an earlier read already prove an unanswered frame, so this fails before
    // anything is sent.
    if (!buffered_.empty())
        Malformed("the service sent a frame that answers no command (nothing was sent; the connection "
                  "is closed and the next command opens a new one)");
    if (socket_.IsOpen() && look) {
        // Between commands nothing may come: bytes that answer no command
        // would be read as the next command's reply. A connection the
        // service closed meanwhile is opened anew.
        bool pending = false;
        std::string message;
        const NetResult r = socket_.Idle(pending, message);
        if (pending)
            Malformed("the service sent a frame that answers no command (nothing was sent; the connection "
                      "is closed and the next command opens a new one)");
        // A closed or failed connection found by the look is dropped without throwing, and the
        // Connect below replaces it.
        if (r != NetResult::Ok) socket_.Close();
    }
    if (!socket_.IsOpen()) Connect();
}

// Only after the last reply of a command is the connection marked used_, which Ask requires before
// it will resend.
void Session::EndExchange() {
    if (!buffered_.empty())
        Malformed("the service sent more than the reply: a frame that answers no command; the connection is "
                  "closed and the next command opens a new one");
    used_ = true;
}

void Session::SendFrame(uint8_t command, std::string_view text, uint8_t status) {
    EnsureConnected();
    std::string message;
    out_.clear();
    // out_ is cleared and refilled so its memory is reused from command to command.
    AppendFrame(out_, command, status, text);
    const NetResult r = socket_.SendAll(out_, readTimeout_, message);
    if (r != NetResult::Ok) Fail(CodeOf(r), message);
}

Frame Session::ReadReply() { return ReadReply(0); }

// end is the earlier of now plus readTimeout_ and the wait's end. For example, readTimeout_ of
// 30000 ms with 2000 ms left of a WaitNext gives an end 2 s away and byWait true, so running out
// becomes CORVANO_EDEADLINE instead of CORVANO_ETIMEOUT.
Frame Session::ReadReply(int64_t sentAtNs) {
    using Clock = std::chrono::steady_clock;
    // replyStarted_ turns true once any reply byte is at hand, here from buffered_ or later from
    // the first receive. Ask reads it to decide whether a closed connection may be retried.
    replyStarted_ = !buffered_.empty();
    // The whole reply within the read time-out, and within the wait under way.
    auto end = Clock::now() + readTimeout_;
    const bool byWait = waitEnd_ && *waitEnd_ < end;
    if (byWait) end = *waitEnd_;
    FrameReader reader;
    std::size_t used = 0;
    // Leftover bytes are fed first, and whatever the reader does not take stays in buffered_.
    if (!buffered_.empty()) {
        reader.Feed(buffered_.data(), buffered_.size(), used);
        buffered_.erase(0, used);
    }
    // The 64 KiB receive buffer is allocated once and reused.
    if (in_.empty()) in_.resize(64 * 1024);
    char* chunk = in_.data();
    bool first = true;
    while (reader.state() == FrameReader::State::NeedMore) {
        std::size_t got = 0;
        std::string message;
        // Rounding up keeps a remainder under one millisecond from reading as zero, which the next
        // line would treat as timed out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        NetResult r;
        if (left.count() <= 0) {
            r = NetResult::Timeout;
        } else if (first && !byWait) {
            // The usual case: the reply's first bytes within the whole time-out, in one call.
            r = socket_.Receive(chunk, in_.size(), readTimeout_, got, message);
        } else {
            r = socket_.ReceiveWithin(chunk, in_.size(), left, got, message);
        }
        first = false;
        if (r == NetResult::Timeout) {
            if (byWait)
                Fail(CORVANO_EDEADLINE, reader.Started()
                                            ? "the deadline passed while a reply was coming; the connection is closed"
                                            : "the deadline passed while waiting for a reply; the connection is closed");
            Fail(CORVANO_ETIMEOUT, (reader.Started() ? "the reply was not whole within " : "no reply within ") +
                                       std::to_string(readTimeout_.count()) + " ms");
        }
        // A close before any reply byte is left to the generic mapping below as CORVANO_ECLOSED
        // with replyStarted_ still false, which is the one case Ask retries.
        if (r == NetResult::Closed && reader.Started())
            Fail(CORVANO_ECLOSED, "the service closed the connection in the middle of its reply");
        if (r != NetResult::Ok) Fail(CodeOf(r), message);
        // Checked only when the reply did not begin in buffered_, Ask supplied a send time, and
        // the system reported an arrival time; a zero in either turns the check off. Earlier
        // arrival means the bytes were waiting before the command left.
        if (!replyStarted_ && sentAtNs != 0 && socket_.LastArrivalNs() != 0 && socket_.LastArrivalNs() < sentAtNs)
            Malformed("the service sent a frame that answers no command: it came before the command went out; "
                      "the connection is closed and the next command opens a new one");
        replyStarted_ = true;
        reader.Feed(chunk, got, used);
        // Bytes past the frame are kept so EndExchange or the next command can reject them.
        if (used < got) buffered_.append(chunk + used, got - used);
    }
    // The loop leaves on any state other than NeedMore; an Error state becomes CORVANO_EMALFORMED.
    if (reader.state() == FrameReader::State::Error) Malformed(reader.error());
    return reader.TakeFrame();
}

// Sends, reads and closes the exchange with no arrival check and no resend.
Frame Session::Exchange(uint8_t command, std::string_view text, uint8_t status) {
    SendFrame(command, text, status);
    Frame reply = ReadReply(0);
    EndExchange();
    return reply;
}

Frame Session::Ask(uint8_t command, std::string_view text) {
    // There are at most two attempts, because the catch rethrows when attempt is above zero.
    for (int attempt = 0;; ++attempt) {
        // Taken before EnsureConnected, which may replace the connection.
        const bool reused = socket_.IsOpen() && used_;
        // Without arrival times (not told yet on this connection, or not by
        // this system) the look before sending does it.
        EnsureConnected(!socket_.ArrivalKnown());
        out_.clear();
        AppendFrame(out_, command, 0, text);
        // System-clock nanoseconds, taken just before sending, so the value can be compared with
        // the arrival times ReadReply gets from the socket.
        const int64_t sentAt =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        std::string message;
        try {
            const NetResult r = socket_.SendAll(out_, readTimeout_, message);
            if (r != NetResult::Ok) Fail(CodeOf(r), message);
            Frame reply = ReadReply(sentAt);
            EndExchange();
            return reply;
        } catch (const ClientError& e) {
            // Closed before any byte of a reply: the service had closed the
            // connection before the command came (a restart, an idle limit).
            if (attempt > 0 || !reused || e.code != CORVANO_ECLOSED || replyStarted_) throw;
            socket_.Close();
        }
    }
}

void Session::Test() {
    // A decode failure becomes CORVANO_EMALFORMED and closes the connection.
    const Frame reply = Ask(kTest, "");
    try {
        DecodeTest(reply);
    } catch (const MalformedReply& e) {
        Malformed(e.message);
    }
}

std::string Session::Send(std::string_view bytes, bool probe) {
    EnsureConnected();
    out_.clear();
    AppendFrame(out_, kSend, 0, bytes);
    // Both frames leave in one SendAll, so the TEST follows the SEND on the wire and its reply can
    // only come second.
    if (probe) AppendFrame(out_, kTest, 0, "");
    std::string message;
    const NetResult r = socket_.SendAll(out_, readTimeout_, message);
    if (r != NetResult::Ok) Fail(CodeOf(r), message);
    const Frame reply = ReadReply();
    // The TEST reply came first, so the SEND got none. Both commands are then accounted for, which
    // is why EndExchange runs before the throw.
    if (probe && reply.command == kTest) {
        try {
            DecodeTest(reply);
        } catch (const MalformedReply& e) {
            Malformed(e.message);
        }
        EndExchange();
        // The connection stays usable: the TEST reply has been read.
        throw ClientError{CORVANO_ENOREPLY,
                          "the gateway refused the document without a reply (not well-formed XML, "
                          "a root other than Ricerche, or a DOCTYPE)"};
    }
    std::string id;
    try {
        id = DecodeSend(reply);
    } catch (const MalformedReply& e) {
        Malformed(e.message);
    } catch (const SendRejected& e) {
        // With a probe, the TEST reply is still due and is read to keep the connection in step. A
        // ClientError there has already closed it through Fail, and a malformed reply closes it
        // here. Either way the rejection is what gets thrown.
        if (probe) {
            // Nothing was stored: a failure of the TEST behind it changes nothing of that.
            try {
                DecodeTest(ReadReply());
                EndExchange();
            } catch (const ClientError&) {
            } catch (const MalformedReply&) {
                socket_.Close();
                buffered_.clear();
            }
        }
        throw ClientError{CORVANO_EREJECTED, e.reason};
    }
    // Only a non-empty identifier is recorded; NothingThere later reads this as CORVANO_DROPPED.
    if (!id.empty()) history_[id].sent = true;
    if (!probe) {
        try {
            EndExchange();
        } catch (const ClientError& e) {
            // Extra bytes after a stored SEND still return the identifier, inside CORVANO_ESTORED.
            if (id.empty()) throw;
            throw ClientError{CORVANO_ESTORED, "the searches were stored as " + id + ", but " + e.message, id};
        }
    }
    if (probe) {
        // From here on the searches are stored: whatever fails, the
        // identifier goes back to the caller.
        std::string why;
        try {
            DecodeTest(ReadReply());
            EndExchange();
        } catch (const ClientError& e) {
            why = e.message;
        } catch (const MalformedReply& e) {
            socket_.Close();
            buffered_.clear();
            why = e.message;
        }
        if (!why.empty()) {
            // With no identifier there is nothing stored to report, so the failed check is plain
            // CORVANO_EMALFORMED.
            if (id.empty()) throw ClientError{CORVANO_EMALFORMED, why};
            throw ClientError{CORVANO_ESTORED,
                              "the searches were stored as " + id + ", but the check that followed failed (" + why +
                                  "); the connection is closed",
                              id};
        }
    }
    return id;
}

// The checks run in a fixed order: collected, then withdrawn, then sent. An identifier sent,
// collected once and then withdrawn gives CORVANO_COLLECTED. Identifiers never recorded give
// CORVANO_UNKNOWN.
int Session::NothingThere(const std::string& id) const {
    const auto at = history_.find(id);
    if (at == history_.end()) return CORVANO_UNKNOWN;
    if (at->second.collected > 0) return CORVANO_COLLECTED;
    if (at->second.withdrawn) return CORVANO_WITHDRAWN;
    if (at->second.sent) return CORVANO_DROPPED;
    return CORVANO_UNKNOWN;
}

int Session::Check(const std::string& id) {
    // CHECK may go out twice, so it uses Ask.
    const Frame reply = Ask(kCheck, id);
    try {
        switch (DecodeCheck(reply)) {
            case Lookup::Ready: return CORVANO_READY;
            case Lookup::Pending: return CORVANO_RUNNING;
            case Lookup::NotPresent: return NothingThere(id);
        }
    } catch (const MalformedReply& e) {
        Fail(CORVANO_EMALFORMED, e.message);
    }
    return CORVANO_UNKNOWN;
}

int Session::Get(const std::string& id, SearchResult& result) {
    // GET is not among the commands that may go out twice, so it uses Exchange and is never
    // resent.
    const Frame reply = Exchange(kGet, id);
    std::vector<SearchResult> results;
    Lookup lookup;
    try {
        lookup = DecodeGet(reply, results);
    } catch (const MalformedReply& e) {
        Fail(CORVANO_EMALFORMED, e.message);
    }
    switch (lookup) {
        case Lookup::Ready:
            // The gateway hands out the first finished search of the
            // identifier asked for: another one's is no answer to this GET.
            if (results.front().id != Win1252ToUtf8(id))
                Malformed("the GET reply carries a search of another request, not of " + Win1252ToUtf8(id));
            result = std::move(results.front());
            // Each result taken raises the count, so a later "not present" reads as
            // CORVANO_COLLECTED.
            ++history_[id].collected;
            return CORVANO_READY;
        case Lookup::Pending: return CORVANO_RUNNING;
        case Lookup::NotPresent: return NothingThere(id);
    }
    return CORVANO_UNKNOWN;
}

void Session::Delete(const std::string& id) {
    // The gateway splits the text at ";": one identifier could withdraw others.
    if (id.find(';') != std::string::npos)
        throw ClientError{CORVANO_EMISUSE, "a request identifier holds no \";\""};
    // DecodeDelete receives the same text the command carried, to check the reply against it.
    const std::string text = "id:" + id;
    const Frame reply = Ask(kDelete, text);
    try {
        DecodeDelete(reply, text);
    } catch (const MalformedReply& e) {
        Fail(CORVANO_EMALFORMED, e.message);
    }
    // Set only after a reply that decoded without error.
    history_[id].withdrawn = true;
}

int Session::WaitNext(const std::string& id, std::chrono::milliseconds poll, std::chrono::milliseconds deadline,
                      int& outcome, SearchResult& result, const std::function<void()>& idle) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + deadline;
    // A poll under 1 ms is raised to 1 ms.
    if (poll.count() < 1) poll = std::chrono::milliseconds(1);
    // The destructor clears waitEnd_ on every exit, whether by return or by throw, so later
    // commands are bounded by the read time-out alone.
    struct EndOfWait {
        std::optional<Clock::time_point>& end;
        ~EndOfWait() { end.reset(); }
    } endOfWait{waitEnd_};
    waitEnd_ = end;
    for (;;) {
        // No command goes out once the deadline has passed, whatever the
        // last answer was.
        if (Clock::now() >= end) return CORVANO_EDEADLINE;
        outcome = Check(id);
        if (outcome == CORVANO_READY) {
            // CHECK may have used up the rest of the time, so the deadline is tested again before
            // GET.
            if (Clock::now() >= end) return CORVANO_EDEADLINE;
            try {
                outcome = Get(id, result);
            } catch (const ClientError& e) {
                if (e.code != CORVANO_EDEADLINE) throw;
                throw ClientError{e.code, "the deadline passed while the GET reply was coming: the result it "
                                          "carried may be lost; the connection is closed"};
            }
            if (outcome == CORVANO_READY) return CORVANO_OK;
        }
        // Any outcome other than RUNNING or READY ends the wait with CORVANO_OK, and outcome holds
        // it. A GET that answered RUNNING keeps polling.
        if (outcome != CORVANO_RUNNING && outcome != CORVANO_READY) return CORVANO_OK;
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero()) return CORVANO_EDEADLINE;
        if (idle) idle();
        // Never sleeps past the end. With a 1000 ms poll and 300 ms left, it sleeps 300 ms, and
        // the next pass returns CORVANO_EDEADLINE.
        std::this_thread::sleep_for(std::min<Clock::duration>(poll, end - Clock::now()));
    }
}

void Session::VpnTest() {
    // Lunvek's TEST may go out twice, so it uses Ask.
    const Frame reply = Ask(kVpnTest, "");
    try {
        DecodeVpnTest(reply);
    } catch (const MalformedReply& e) {
        Malformed(e.message);
    }
}

VpnReply Session::VpnConnect(std::string_view user, std::string_view password, std::chrono::milliseconds timeout) {
    const std::string text = VpnConnectionRequest(user, password);
    // The CONNECT reply may take longer than usual, so readTimeout_ is swapped for the given
    // time-out and restored on both the normal and the throwing path.
    const auto usual = readTimeout_;
    readTimeout_ = timeout;
    Frame reply;
    try {
        reply = Exchange(kVpnConnect, text);
    } catch (...) {
        readTimeout_ = usual;
        throw;
    }
    readTimeout_ = usual;
    VpnReply answer;
    try {
        answer.status = DecodeVpnConnect(reply, answer.text);
    } catch (const MalformedReply& e) {
        Malformed(e.message);
    }
    return answer;
}

void Session::VpnStop() {
    // STOP goes through Exchange and is never resent.
    const Frame reply = Exchange(kVpnStop, "");
    try {
        DecodeVpnStop(reply);
    } catch (const MalformedReply& e) {
        Malformed(e.message);
    }
}

}  // namespace corvano::client
