#pragma once
// A gateway worker with its real TCP server and embedded database in a
// temporary installation directory, and a client that speaks the frame.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "common/frame_client.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/store/request_store.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {

// Exposes what the tests look at inside the worker.
class TestWorker : public TMyServiceThread2 {
public:
    using TMyServiceThread2::TMyServiceThread2;
    // XML text of the first queued entry of `id` in the fast input queue.
    std::string FastEntryXml(const std::string& id);
    std::size_t DocumentChildren();  // Ricerca elements left in the queue document
    // Makes the first finished entry of `id` the one the worker holds, as
    // between its completion and the end of its cycle (the loop must not run).
    void HoldFinishedEntry(const std::string& id);
    using TMyServiceThread2::LetGoOfCurrentEntry;
    // Moves the first entry of `id` from the fast input queue to the output
    // queue, as the worker does when it finishes a search, holding the input
    // queue's lock from `held` being set until `hold` has passed.
    void FinishHoldingTheInputQueue(const std::string& id, std::promise<void>& held, std::chrono::milliseconds hold);
};

struct Reply {
    uint8_t command;
    uint8_t status;
    std::string text;
};

class GatewayClient {
public:
    explicit GatewayClient(uint16_t port);
    // Sends and waits for the reply; std::nullopt when none comes within
    // `wait` (a cap for a loaded machine: a reply ends the wait at once).
    std::optional<Reply> Call(uint8_t command, std::string_view text,
                              std::chrono::milliseconds wait = std::chrono::seconds(30));
    FrameClient& Raw() { return client_; }

private:
    FrameClient client_;
};

class GatewayFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void StartGateway();
    void StopGateway();
    void Restart() {
        StopGateway();
        StartGateway();
    }
    uint16_t Port() const { return server_->Port(); }
    std::string LogText() const;
    // A `Ricerche` document with the given Fast and Slow searches (XML of `Ricerca` elements).
    static std::string Ricerche(const std::string& fast, const std::string& slow = "");
    static std::string Ricerca(const std::string& plate, const std::string& date, const std::string& extra = "");
    static std::string DaysAgo(int days);
    // Marks every stored row of `id` as processed, as the worker would, and restarts.
    void FinishThroughStore(const std::string& id);
    // The database the worker uses: the file beside it, or the test server's.
    std::string DatabaseLocation() const {
        return serverDatabase_.empty() ? (dir.path() / "richieste.fdb").string() : serverDatabase_;
    }

    TempDir dir;
    // When set, the worker makes its registry request objects with it.
    MakeRequestFn factory_;
    std::unique_ptr<TcpServer> server_;
    std::unique_ptr<TestWorker> worker_;
    std::string serverDatabase_;
    // Whether StartGateway starts the worker's processing loop. The suites
    // that look at the queues and rows as their commands leave them turn it
    // off, so the worker never takes an entry while they look, however slow
    // the test runs; a test that wants processing calls worker_->Start().
    bool runWorker_ = true;
};

}  // namespace corvano::test
