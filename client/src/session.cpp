#include "client/src/session.h"

#include <thread>

#include "client/include/corvano_client.h"

namespace corvano::client {
namespace {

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

void Session::Fail(int code, std::string message) {
    socket_.Close();
    buffered_.clear();
    throw ClientError{code, std::move(message)};
}

void Session::Connect() {
    std::string message;
    buffered_.clear();
    const NetResult r = socket_.Connect(host_, port_, connectTimeout_, message);
    if (r != NetResult::Ok) Fail(CodeOf(r), message);
}

void Session::EnsureConnected() {
    if (!socket_.IsOpen()) Connect();
}

void Session::SendFrame(uint8_t command, std::string_view text, uint8_t status) {
    EnsureConnected();
    std::string message;
    out_.clear();
    AppendFrame(out_, command, status, text);
    const NetResult r = socket_.SendAll(out_, readTimeout_, message);
    if (r != NetResult::Ok) Fail(CodeOf(r), message);
}

Frame Session::ReadReply() {
    FrameReader reader;
    std::size_t used = 0;
    if (!buffered_.empty()) {
        reader.Feed(buffered_.data(), buffered_.size(), used);
        buffered_.erase(0, used);
    }
    if (in_.empty()) in_.resize(64 * 1024);
    char* chunk = in_.data();
    while (reader.state() == FrameReader::State::NeedMore) {
        std::size_t got = 0;
        std::string message;
        const NetResult r = socket_.Receive(chunk, in_.size(), readTimeout_, got, message);
        if (r == NetResult::Timeout)
            Fail(CORVANO_ETIMEOUT, reader.Started() ? "the reply stopped coming (" + message + ")" : message);
        if (r == NetResult::Closed && reader.Started())
            Fail(CORVANO_ECLOSED, "the gateway closed the connection in the middle of its reply");
        if (r != NetResult::Ok) Fail(CodeOf(r), message);
        reader.Feed(chunk, got, used);
        if (used < got) buffered_.append(chunk + used, got - used);
    }
    if (reader.state() == FrameReader::State::Error) Fail(CORVANO_EMALFORMED, reader.error());
    return reader.TakeFrame();
}

Frame Session::Exchange(uint8_t command, std::string_view text, uint8_t status) {
    SendFrame(command, text, status);
    return ReadReply();
}

void Session::Test() {
    const Frame reply = Exchange(kTest, "");
    try {
        DecodeTest(reply);
    } catch (const MalformedReply& e) {
        Fail(CORVANO_EMALFORMED, e.message);
    }
}

std::string Session::Send(std::string_view bytes, bool probe) {
    EnsureConnected();
    out_.clear();
    AppendFrame(out_, kSend, 0, bytes);
    if (probe) AppendFrame(out_, kTest, 0, "");
    std::string message;
    const NetResult r = socket_.SendAll(out_, readTimeout_, message);
    if (r != NetResult::Ok) Fail(CodeOf(r), message);
    const Frame reply = ReadReply();
    if (probe && reply.command == kTest) {
        // The connection stays usable: the TEST reply has been read.
        throw ClientError{CORVANO_ENOREPLY,
                          "the gateway refused the document without a reply (not well-formed XML, "
                          "a root other than Ricerche, or a DOCTYPE)"};
    }
    std::string id;
    try {
        id = DecodeSend(reply);
    } catch (const MalformedReply& e) {
        Fail(CORVANO_EMALFORMED, e.message);
    } catch (const SendRejected& e) {
        if (probe) ReadReply();
        throw ClientError{CORVANO_EREJECTED, e.reason};
    }
    if (probe) {
        try {
            DecodeTest(ReadReply());
        } catch (const MalformedReply& e) {
            Fail(CORVANO_EMALFORMED, e.message);
        }
    }
    if (!id.empty()) history_[id].sent = true;
    return id;
}

int Session::NothingThere(const std::string& id) const {
    const auto at = history_.find(id);
    if (at == history_.end()) return CORVANO_UNKNOWN;
    if (at->second.collected > 0) return CORVANO_COLLECTED;
    if (at->second.withdrawn) return CORVANO_WITHDRAWN;
    if (at->second.sent) return CORVANO_DROPPED;
    return CORVANO_UNKNOWN;
}

int Session::Check(const std::string& id) {
    const Frame reply = Exchange(kCheck, id);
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
            result = std::move(results.front());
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
    const std::string text = "id:" + id;
    const Frame reply = Exchange(kDelete, text);
    try {
        DecodeDelete(reply, text);
    } catch (const MalformedReply& e) {
        Fail(CORVANO_EMALFORMED, e.message);
    }
    history_[id].withdrawn = true;
}

int Session::WaitNext(const std::string& id, std::chrono::milliseconds poll, std::chrono::milliseconds deadline,
                      int& outcome, SearchResult& result) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + deadline;
    if (poll.count() < 1) poll = std::chrono::milliseconds(1);
    for (;;) {
        // No command goes out once the deadline has passed, whatever the
        // last answer was.
        if (Clock::now() >= end) return CORVANO_EDEADLINE;
        outcome = Check(id);
        if (outcome == CORVANO_READY) {
            if (Clock::now() >= end) return CORVANO_EDEADLINE;
            outcome = Get(id, result);
            if (outcome == CORVANO_READY) return CORVANO_OK;
        }
        if (outcome != CORVANO_RUNNING && outcome != CORVANO_READY) return CORVANO_OK;
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero()) return CORVANO_EDEADLINE;
        std::this_thread::sleep_for(std::min<Clock::duration>(poll, left));
    }
}

}  // namespace corvano::client
