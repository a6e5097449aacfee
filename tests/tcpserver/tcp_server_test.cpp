// The TCP server: concurrency, the connection cap, the peer filter, handler
// failures, Stop while clients are connected, and binding errors; the events
// it reports and the services' log lines for them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/connection_events.h"
#include "common/frame.h"
#include "common/frame_client.h"
#include "platform/tcp_server.h"

namespace corvano {
namespace {

using namespace std::chrono_literals;

// Waits until pred holds or the time is up; returns pred().
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    return pred();
}

// A server whose handler answers every frame with status 2 and the same
// text, and throws for command 99. It keeps the server's events, and words
// them as the services do.
class EchoServer {
public:
    EchoServer() {
        server.SetBindAddress("127.0.0.1");
        server.SetPort(0);
        server.SetEventSink([this](const TcpServerEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
        });
        server.SetHandler([](TcpConnection& c) {
            TCommandRecordFull r;
            if (!ReceiveTurn(c, r, false)) return;
            if (r.bCommand == 99) throw std::runtime_error("comando non valido");
            Write_CommandRecord(c, 2, r.bCommand, r.szText);
        });
    }
    std::string Notices() {
        std::lock_guard lock(mutex);
        std::string all;
        for (const auto& e : events) all += ConnectionEventText(e) + "\n";
        return all;
    }
    // The events so far; fails the test unless there is exactly one.
    TcpServerEvent OnlyEvent() {
        std::lock_guard lock(mutex);
        EXPECT_EQ(events.size(), 1u) << Notices();
        return events.empty() ? TcpServerEvent{} : events.front();
    }

    TcpServer server;
    std::mutex mutex;
    std::vector<TcpServerEvent> events;
};

void Connect(FrameClient& client, uint16_t port) { client.Connect("127.0.0.1", port, 2000ms); }

// One command and its echoed reply; fails the test on anything else.
void RoundTrip(FrameClient& client, uint8_t command, const std::string& text) {
    client.Send(command, 0, text);
    const auto reply = client.Receive(5000ms);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->bCommand, command);
    EXPECT_EQ(reply->bStatus, 2);
    EXPECT_EQ(reply->szText, text);
}

// The connection was closed by the server without a reply.
bool ClosedByServer(FrameClient& client) {
    try {
        client.Receive(3000ms);
        return false;
    } catch (const FrameClientError& e) {
        return e.kind() == FrameClientError::Kind::Closed;
    }
}

TEST(TcpServer, ServesManyConnectionsAtOnce) {
    EchoServer echo;
    echo.server.Activate();
    const uint16_t port = echo.server.Port();
    ASSERT_NE(port, 0);

    constexpr int kClients = 40;
    constexpr int kTurns = 15;
    std::atomic<int> ok{0};
    std::atomic<int> connected{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            FrameClient client;
            Connect(client, port);
            ++connected;
            // Keep every connection open until the server has been seen holding them all.
            while (!release) std::this_thread::sleep_for(1ms);
            for (int t = 0; t < kTurns; ++t) {
                const std::string text = "client " + std::to_string(i) + " turn " + std::to_string(t);
                client.Send(static_cast<uint8_t>(t), 0, text);
                const auto reply = client.Receive(5000ms);
                if (reply && reply->szText == text && reply->bCommand == t) ++ok;
            }
        });
    }
    EXPECT_TRUE(Eventually([&] { return echo.server.ConnectionCount() == kClients; }));
    release = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, kClients * kTurns);
    EXPECT_TRUE(Eventually([&] { return echo.server.ConnectionCount() == 0; }));
    EXPECT_EQ(echo.Notices(), "");
}

TEST(TcpServer, RefusesConnectionsBeyondTheCap) {
    EchoServer echo;
    echo.server.SetMaxConnections(2);
    echo.server.Activate();
    const uint16_t port = echo.server.Port();

    FrameClient a, b, c;
    Connect(a, port);
    RoundTrip(a, 1, "a");
    Connect(b, port);
    RoundTrip(b, 1, "b");
    Connect(c, port);  // the kernel accepts; the server closes it at once
    EXPECT_TRUE(ClosedByServer(c));
    const TcpServerEvent refused = echo.OnlyEvent();
    EXPECT_EQ(refused.kind, TcpServerEvent::Kind::OverConnectionCap);
    EXPECT_EQ(refused.peerHost, "127.0.0.1");
    EXPECT_EQ(refused.limit, 2u);
    EXPECT_NE(echo.Notices().find("Connessione rifiutata da 127.0.0.1 : raggiunto il limite di 2 connessioni aperte"),
              std::string::npos)
        << echo.Notices();
    RoundTrip(a, 1, "a still served");

    // A freed place is taken by the next client.
    a.Close();
    ASSERT_TRUE(Eventually([&] { return echo.server.ConnectionCount() == 1; }));
    FrameClient d;
    Connect(d, port);
    RoundTrip(d, 1, "d");
}

// One address may hold its share of the cap and no more (loopback like any
// other); a place it frees, by a close or a failed handler, is taken again.
TEST(TcpServer, RefusesConnectionsBeyondTheShareOfOneAddress) {
    EchoServer echo;
    echo.server.SetMaxConnectionsPerAddress(2);
    echo.server.Activate();
    const uint16_t port = echo.server.Port();

    FrameClient a, b, c;
    Connect(a, port);
    RoundTrip(a, 1, "a");
    Connect(b, port);
    RoundTrip(b, 1, "b");
    Connect(c, port);
    EXPECT_TRUE(ClosedByServer(c));
    const TcpServerEvent refused = echo.OnlyEvent();
    EXPECT_EQ(refused.kind, TcpServerEvent::Kind::OverAddressCap);
    EXPECT_EQ(refused.peerHost, "127.0.0.1");
    EXPECT_EQ(refused.limit, 2u);
    RoundTrip(a, 1, "a still served");

    // A handler that throws gives its place back, and so does a close.
    b.Send(99, 0, "");
    EXPECT_TRUE(ClosedByServer(b));
    a.Close();
    ASSERT_TRUE(Eventually([&] { return echo.server.ConnectionCount() == 0; }));
    FrameClient d, e;
    Connect(d, port);
    RoundTrip(d, 1, "d");
    Connect(e, port);
    RoundTrip(e, 1, "e");
}

TEST(AddressSlots, CountsEachAddressApartAndGivesBackOnEveryRelease) {
    AddressSlots slots(0, 2);  // no capacity of its own, a cap of 2
    auto a1 = slots.TryAcquire("10.0.0.1");
    auto a2 = slots.TryAcquire("10.0.0.1");
    ASSERT_TRUE(a1.slot && a2.slot);
    const auto third = slots.TryAcquire("10.0.0.1");
    EXPECT_FALSE(third.slot);
    EXPECT_EQ(third.refusal, AddressSlots::Refusal::OverCap);
    EXPECT_EQ(third.limit, 2u);
    auto b1 = slots.TryAcquire("10.0.0.2");
    EXPECT_TRUE(b1.slot);
    EXPECT_EQ(slots.Held("10.0.0.1"), 2u);
    EXPECT_EQ(slots.InUse(), 3u);

    // Moved, it is released once, by its last holder.
    AddressSlots::Slot moved = std::move(*a1.slot);
    a1.slot.reset();
    EXPECT_EQ(slots.Held("10.0.0.1"), 2u);
    moved = {};
    EXPECT_EQ(slots.Held("10.0.0.1"), 1u);
    EXPECT_TRUE(slots.TryAcquire("10.0.0.1").slot);  // taken and given back at once
    a2.slot.reset();
    EXPECT_EQ(slots.Held("10.0.0.1"), 0u);
    EXPECT_EQ(slots.Addresses(), 1u);
    EXPECT_EQ(slots.InUse(), 1u);

    AddressSlots open(0);  // no capacity, no cap
    std::vector<AddressSlots::Slot> many;
    for (int i = 0; i < 1000; ++i) many.push_back(std::move(*open.TryAcquire("127.0.0.1").slot));
    EXPECT_EQ(open.Held("127.0.0.1"), 1000u);
    many.clear();
    EXPECT_EQ(open.Held("127.0.0.1"), 0u);
    EXPECT_EQ(open.InUse(), 0u);
}

// The fair share on the services' own figures: 1024 places, the share
// applying from 768 in use.
TEST(AddressSlots, AnAddressTakesAllItLikesUntilTheHighWaterMarkThenItsFairShare) {
    using Refusal = AddressSlots::Refusal;
    std::vector<AddressSlots::Slot> held;
    const auto fill = [&](AddressSlots& slots, const std::string& address, std::size_t wanted) {
        std::size_t got = 0;
        for (; got < wanted; ++got) {
            auto admission = slots.TryAcquire(address);
            if (!admission.slot) break;
            held.push_back(std::move(*admission.slot));
        }
        return got;
    };

    {  // One address alone: everything up to the mark, then no more.
        AddressSlots slots(1024);
        EXPECT_EQ(slots.HighWater(), 768u);
        EXPECT_EQ(fill(slots, "10.0.0.1", 1030), 768u);
        const auto refused = slots.TryAcquire("10.0.0.1");
        EXPECT_EQ(refused.refusal, Refusal::OverShare);
        EXPECT_EQ(refused.limit, 512u);  // 1024 / (1 + 1)
        // A second address is let in up to its own share.
        EXPECT_EQ(fill(slots, "10.0.0.2", 1000), 256u);  // the rest of the places
        EXPECT_EQ(slots.TryAcquire("10.0.0.3").refusal, Refusal::Full);
        held.clear();
    }
    {  // 64 addresses at their share leave room for a 65th.
        AddressSlots slots(1024);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(fill(slots, "10.0.1." + std::to_string(i), 15), 15u) << i;
        EXPECT_EQ(slots.InUse(), 960u);
        EXPECT_TRUE(fill(slots, "10.0.2.1", 1) == 1u);
        // Now 65 addresses: a share of 1024 / 66 = 15, held by each of the 64.
        const auto refused = slots.TryAcquire("10.0.1.0");
        EXPECT_EQ(refused.refusal, Refusal::OverShare);
        EXPECT_EQ(refused.limit, 15u);
        held.clear();
        EXPECT_EQ(slots.InUse(), 0u);
    }
    {  // An explicit cap applies below the mark too.
        AddressSlots slots(1024, 64);
        EXPECT_EQ(fill(slots, "10.0.0.1", 200), 64u);
        EXPECT_EQ(slots.TryAcquire("10.0.0.1").refusal, Refusal::OverCap);
        held.clear();
    }
    {  // The status endpoint's 16 places: 12 for one address, the rest for others.
        AddressSlots slots(16);
        EXPECT_EQ(fill(slots, "10.0.0.1", 20), 12u);
        EXPECT_EQ(fill(slots, "10.0.0.2", 1), 1u);
        EXPECT_EQ(fill(slots, "10.0.0.3", 1), 1u);
        held.clear();
    }
}

TEST(TcpServer, PeerFilterRefusesByAddress) {
    EchoServer echo;
    std::mutex seenMutex;
    std::vector<std::string> seen;
    bool allow = false;
    echo.server.SetPeerFilter([&](const std::string& host) {
        std::lock_guard lock(seenMutex);
        seen.push_back(host);
        return allow;
    });
    echo.server.Activate();

    FrameClient refused;
    Connect(refused, echo.server.Port());
    EXPECT_TRUE(ClosedByServer(refused));
    const TcpServerEvent event = echo.OnlyEvent();
    EXPECT_EQ(event.kind, TcpServerEvent::Kind::PeerRefused);
    EXPECT_EQ(event.peerHost, "127.0.0.1");
    EXPECT_NE(echo.Notices().find("Connessione rifiutata da 127.0.0.1 : indirizzo non autorizzato"),
              std::string::npos);
    {
        std::lock_guard lock(seenMutex);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], "127.0.0.1");
        allow = true;
    }
    FrameClient allowed;
    Connect(allowed, echo.server.Port());
    RoundTrip(allowed, 4, "ok");
}

TEST(TcpServer, HandlerExceptionEndsOnlyItsConnection) {
    EchoServer echo;
    echo.server.Activate();
    FrameClient bad, good;
    Connect(bad, echo.server.Port());
    Connect(good, echo.server.Port());
    RoundTrip(good, 1, "before");

    bad.Send(99, 0, "boom");
    EXPECT_TRUE(ClosedByServer(bad));
    ASSERT_TRUE(Eventually([&] { return !echo.Notices().empty(); }));
    const TcpServerEvent failed = echo.OnlyEvent();
    EXPECT_EQ(failed.kind, TcpServerEvent::Kind::HandlerFailed);
    EXPECT_EQ(failed.peerHost, "127.0.0.1");
    EXPECT_EQ(failed.detail, "comando non valido");
    EXPECT_NE(echo.Notices().find("Connessione con 127.0.0.1 chiusa per errore : comando non valido"),
              std::string::npos)
        << echo.Notices();

    RoundTrip(good, 1, "after");
    FrameClient fresh;
    Connect(fresh, echo.server.Port());
    RoundTrip(fresh, 2, "new connection");
}

TEST(TcpServer, StopEndsConnectionsAndJoinsTheirThreads) {
    std::atomic<int> running{0};
    std::atomic<int> finished{0};
    auto server = std::make_unique<TcpServer>();
    server->SetBindAddress("127.0.0.1");
    server->SetHandler([&](TcpConnection& c) {
        ++running;
        TCommandRecordFull r;
        if (ReceiveTurn(c, r, false)) Write_CommandRecord(c, 2, r.bCommand, r.szText);
        // A handler that is slow to return: Stop still waits for it.
        std::this_thread::sleep_for(20ms);
        --running;
        ++finished;
    });
    server->Activate();
    const uint16_t port = server->Port();

    std::vector<std::unique_ptr<FrameClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<FrameClient>());
        Connect(*clients.back(), port);
        RoundTrip(*clients.back(), 0, "hello");
    }
    ASSERT_TRUE(Eventually([&] { return server->ConnectionCount() == 8; }));

    const auto start = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(running, 0) << "a handler was still running after Stop";
    EXPECT_EQ(server->ConnectionCount(), 0u);
    EXPECT_FALSE(server->Active());
    for (auto& c : clients) EXPECT_TRUE(ClosedByServer(*c));

    // A second Stop and the destructor are harmless.
    const int handled = finished;
    server->Stop();
    EXPECT_EQ(finished, handled);

    // The listener is gone; the port can be bound again at once.
    TcpServer again;
    again.SetBindAddress("127.0.0.1");
    again.SetPort(port);
    again.SetHandler([](TcpConnection&) { std::this_thread::sleep_for(10ms); });
    EXPECT_NO_THROW(again.Activate());
    server.reset();
}

TEST(TcpServer, AReplyUnderWayWhenTheStopComesStillGoesOut) {
    // A command being handled (a SEND storing its searches) when the server
    // stops: no further frame is read, but its reply reaches the client
    // before the connection closes.
    std::atomic<bool> received{false}, stopping{false};
    TcpServer server;
    server.SetBindAddress("127.0.0.1");
    server.SetHandler([&](TcpConnection& c) {
        TCommandRecordFull r;
        if (!ReceiveTurn(c, r, false)) return;
        received = true;
        Eventually([&] { return stopping.load(); });
        std::this_thread::sleep_for(200ms);  // the stop is under way meanwhile
        Write_CommandRecord(c, 2, r.bCommand, "identificativo");
    });
    server.Activate();
    FrameClient client;
    Connect(client, server.Port());
    client.Send(0, 0, "richiesta");
    ASSERT_TRUE(Eventually([&] { return received.load(); }));
    stopping = true;
    std::thread stopper([&] { server.Stop(); });
    const auto reply = client.Receive(5000ms);
    stopper.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->szText, "identificativo");
    EXPECT_TRUE(ClosedByServer(client));
}

TEST(TcpServer, DestructorStopsAnActiveServer) {
    uint16_t port = 0;
    FrameClient client;
    {
        EchoServer echo;
        echo.server.Activate();
        port = echo.server.Port();
        Connect(client, port);
        RoundTrip(client, 1, "x");
    }
    EXPECT_TRUE(ClosedByServer(client));
    FrameClient late;
    try {
        late.Connect("127.0.0.1", port, 1000ms);
        ADD_FAILURE() << "still listening";
    } catch (const FrameClientError& e) {
        EXPECT_EQ(e.kind(), FrameClientError::Kind::Refused);
    }
}

TEST(TcpServer, PortInUseIsAClearError) {
    EchoServer first;
    first.server.Activate();
    const uint16_t port = first.server.Port();

    EchoServer second;
    second.server.SetPort(port);
    try {
        second.server.Activate();
        FAIL() << "a second server bound the same port";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EADDRINUSE);
        EXPECT_NE(std::string(e.what()).find("TCP port " + std::to_string(port) + " is already in use"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(second.server.Active());
    // The same address on every interface is taken too.
    second.server.SetBindAddress("0.0.0.0");
    EXPECT_THROW(second.server.Activate(), std::system_error);
}

TEST(TcpServer, InvalidBindAddressIsAClearError) {
    EchoServer echo;
    echo.server.SetBindAddress("999.1.1.1");
    try {
        echo.server.Activate();
        FAIL() << "bound an invalid address";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid TCP bind address '999.1.1.1'"), std::string::npos);
    }
}

// Every event the server reports, in the words of the services' logs.
TEST(TcpServer, EventsAreWordedAsTheServicesLogThem) {
    using Kind = TcpServerEvent::Kind;
    const struct {
        TcpServerEvent event;
        const char* text;
    } cases[] = {
        {{Kind::AcceptFailed, "", "Too many open files"}, "Accettazione connessione fallita : Too many open files"},
        {{Kind::PeerRefused, "10.1.2.3", ""}, "Connessione rifiutata da 10.1.2.3 : indirizzo non autorizzato"},
        {{Kind::OverConnectionCap, "10.1.2.3", "", 1024},
         "Connessione rifiutata da 10.1.2.3 : raggiunto il limite di 1024 connessioni aperte"},
        {{Kind::OverAddressCap, "10.1.2.3", "", 64},
         "Connessione rifiutata da 10.1.2.3 : raggiunto il limite di 64 connessioni aperte per indirizzo"},
        {{Kind::OverFairShare, "10.1.2.3", "", 512},
         "Connessione rifiutata da 10.1.2.3 : servizio quasi pieno, raggiunta la quota di 512 connessioni aperte per "
         "indirizzo"},
        {{Kind::ThreadFailed, "10.1.2.3", "Resource temporarily unavailable"},
         "Connessione rifiutata da 10.1.2.3 : Resource temporarily unavailable"},
        {{Kind::HandlerFailed, "10.1.2.3", "comando non valido"},
         "Connessione con 10.1.2.3 chiusa per errore : comando non valido"},
        {{Kind::HandlerFailedUnknown, "10.1.2.3", ""}, "Connessione con 10.1.2.3 chiusa per errore sconosciuto"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectionEventText(c.event), c.text);
}

TEST(TcpConnection, WriteToAStalledPeerTimesOut) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    TcpConnection connection(fds[0]);
    connection.SetSendTimeout(200ms);
    const std::string chunk(1 << 20, 'z');
    const auto start = std::chrono::steady_clock::now();
    try {
        for (int i = 0; i < 64; ++i) connection.Write(chunk);  // nobody reads fds[1]
        FAIL() << "64 MiB fitted into the socket buffer";
    } catch (const TcpError& e) {
        EXPECT_EQ(e.kind(), TcpError::Kind::Timeout);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ::close(fds[1]);
}

}  // namespace
}  // namespace corvano
