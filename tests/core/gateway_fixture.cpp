/*
 * Implements the fixture's test hooks on the worker, a client for the frame protocol and the start
 * and stop of the gateway. SetUp points the executable directory at a temporary directory and,
 * when a server database is handed out, adds it to the service's ini. It then starts a TcpServer
 * on a free port with a TestWorker bound to it. The worker hooks take a queue's lock before
 * touching its entries, and the queue document's lock when they read or set the held entry.
 * FinishThroughStore and Restart rebuild the worker, so a test must create new GatewayClient
 * connections after calling them.
 */
#include "tests/core/gateway_fixture.h"

#include <thread>

#include "common/daily_log.h"
#include "common/value_helpers.h"
#include "gateway/documents/xml_text.h"
#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"
#include "platform/executable_dir.h"
#include "tests/support/server_database.h"

namespace corvano::test {

std::string TestWorker::FastEntryXml(const std::string& id) {
    // The fast queue's lock is held for both the lookup and the XML read; an id with no entry
    // gives an empty string.
    QueueLock lock(LstThreadConnectionInputFast);
    const auto found = LstThreadConnectionInputFast.FindFirst(id);
    return found ? XmlText((*found)->node) : "";
}

std::size_t TestWorker::DocumentChildren() {
    MutexLock doc(m_documentLock);
    std::size_t n = 0;
    // Each child of the root is a list element such as Fast or Slow; only its Ricerca children are
    // counted.
    for (const auto list : ricerche_server.GetRicerche().node().children())
        for ([[maybe_unused]] const auto r : list.children("Ricerca")) ++n;
    return n;
}

void TestWorker::HoldFinishedEntry(const std::string& id) {
    // The output queue's lock is taken before the document lock; ASSERT_TRUE returns early when
    // the id has no finished entry.
    QueueLock lock(LstThreadConnectionOutPut);
    const auto found = LstThreadConnectionOutPut.FindFirst(id);
    ASSERT_TRUE(found);
    MutexLock doc(m_documentLock);
    m_currentEntry = (*found)->node;
    m_currentProgressivo = (*found)->progressivo;
}

void TestWorker::FinishHoldingTheInputQueue(const std::string& id, std::promise<void>& held,
                                            std::chrono::milliseconds hold) {
    QueueLock input(LstThreadConnectionInputFast);
    // Signalled only once the input lock is held, so a command sent after the wait runs into the
    // locked input queue while the output queue is still free and does not yet have the entry.
    held.set_value();
    std::this_thread::sleep_for(hold);
    QueueLock output(LstThreadConnectionOutPut);
    const auto found = LstThreadConnectionInputFast.FindFirst(id);
    ASSERT_TRUE(found);
    // Copied before Remove, so its fields are still usable when added to the output queue.
    const RequestQueue::Entry entry = **found;
    LstThreadConnectionInputFast.Remove(*found);
    LstThreadConnectionOutPut.Add(entry.node, entry.id, entry.requestDate, entry.progressivo);
}

GatewayClient::GatewayClient(uint16_t port) { client_.Connect("127.0.0.1", port, std::chrono::seconds(30)); }

std::optional<Reply> GatewayClient::Call(uint8_t command, std::string_view text, std::chrono::milliseconds wait) {
    // The second field of the frame is always sent as 0.
    client_.Send(command, 0, text);
    const auto record = client_.Receive(wait);
    if (!record) return std::nullopt;
    return Reply{record->bCommand, record->bStatus, record->szText};
}

void GatewayFixture::SetUp() {
    OverrideExecutableDir(dir.path());
    // Under with_firebird_server.sh: a database of its own on that server.
    serverDatabase_ = NewServerDatabase();
    const std::string& server = serverDatabase_;
    if (!server.empty()) {
        std::error_code ec;
        // Any existing ini text is kept and a [VREX] DataBase line is appended after it.
        const std::string ini = std::filesystem::exists(dir / "VrexWsService.ini", ec) ? ReadFile(dir / "VrexWsService.ini") : "";
        WriteFile(dir / "VrexWsService.ini", ini + "\n[VREX]\nDataBase=" + server + "\n");
    }
    StartGateway();
}

void GatewayFixture::TearDown() {
    StopGateway();
    OverrideExecutableDir({});
}

void GatewayFixture::StartGateway() {
    server_ = std::make_unique<TcpServer>();
    server_->SetBindAddress("127.0.0.1");
    // Port 0 leaves the choice of a free port to the system; Port() reads the chosen one.
    server_->SetPort(0);
    worker_ = factory_ ? std::make_unique<TestWorker>("1", *server_, factory_)
                       : std::make_unique<TestWorker>("1", *server_);
    if (runWorker_) worker_->Start();
}

void GatewayFixture::StopGateway() {
    // The server stops before the worker that serves on it is destroyed.
    if (server_) server_->Stop();
    worker_.reset();
    server_.reset();
}

std::string GatewayFixture::LogText() const { return ReadFile(DailyLogPath()); }

std::string GatewayFixture::Ricerche(const std::string& fast, const std::string& slow) {
    std::string text = "<?xml version=\"1.0\"?><Ricerche>";
    // An empty argument leaves out its list, so Ricerche("", "") gives an empty Ricerche element.
    if (!fast.empty()) text += "<Fast>" + fast + "</Fast>";
    if (!slow.empty()) text += "<Slow>" + slow + "</Slow>";
    return text + "</Ricerche>";
}

std::string GatewayFixture::Ricerca(const std::string& plate, const std::string& date, const std::string& extra) {
    return "<Ricerca id=\"client-id\"><DataRichiesta>" + date +
           "</DataRichiesta><Credenziali><Utente>mario</Utente><PasswordUtente>pw</PasswordUtente>"
           "<UtenteCisco>vpnuser</UtenteCisco><PasswordCisco>vpnpw</PasswordCisco></Credenziali>"
           "<TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"" +
           plate + "\"/>" + extra + "</Ricerca>";
}

std::string GatewayFixture::DaysAgo(int days) { return FormatDdMmYyyy(Today() - std::chrono::days(days)); }

void GatewayFixture::FinishThroughStore(const std::string& id) {
    StopGateway();
    {
        // The worker is stopped during the update and a new one is started afterwards, so the
        // restarted gateway sees the updated rows.
        FbAttachment att = FbAttachment::Attach({DatabaseLocation(), "SYSDBA", "quillfern"});
        FbTransaction tra(att);
        FbStatement update(att, tra,
                           "UPDATE richieste SET Stato = '1', Esito = '1', Risultato = '<risultato/>' WHERE IdRichiesta = ?");
        update.Execute(tra, {std::string_view(id)});
        tra.Commit();
    }
    StartGateway();
}

}  // namespace corvano::test
