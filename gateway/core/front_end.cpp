// The command handler of the gateway's TCP port and the lookups shared by
// CHECK and GET.
#include <exception>

#include "common/daily_log.h"
#include "common/text_encoding.h"
#include "gateway/core/my_service_thread.h"

namespace corvano {

void TMyServiceThread2::IdTCPServer1Execute(TcpConnection& connection) {
    TCommandRecordFull request;
    if (!ReceiveTurn(connection, request, m_log)) return;
    try {
        switch (request.bCommand) {
            case kCmdSend: CommandSend(connection, request); break;
            case kCmdCheck: CommandCheck(connection, request); break;
            case kCmdGet: CommandGet(connection, request); break;
            case kCmdDelete: CommandDelete(connection, request); break;
            case kCmdTest: CommandTest(connection); break;
            default: break;  // unknown commands get no reply and change nothing
        }
    } catch (const std::exception& e) {
        try {
            Log(std::string("IdTCPServer1Execute - Errore occorso : ") + e.what());
        } catch (...) {
        }
    }
}

long TMyServiceThread2::SearchOp(RequestQueue& queue, const std::string& id) {
    QueueLock lock(queue);
    try {
        const auto found = queue.FindFirst(id);
        if (!found) return -1;
        // The position is only needed for the log lines; counting it walks the list.
        return m_log ? static_cast<long>(queue.IndexOf(*found)) : 0;
    } catch (const std::exception&) {
        Log("Eccezione occorsa in SearchOp di " + queue.Label() + " : Item 0 di " +
            std::to_string(static_cast<long>(queue.Count()) - 1));
        return -1;
    }
}

long TMyServiceThread2::check(TcpConnection& connection, const TCommandRecordFull& request) {
    const std::string id = Win1252ToUtf8(request.szText);
    long index = SearchOp(LstThreadConnectionOutPut, id);
    if (index >= 0) return index;
    if (SearchOp(LstThreadConnectionInputFast, id) >= 0 || SearchOp(LstThreadConnectionInputSlow, id) >= 0) {
        Write_CommandRecord(connection, kStatusPending, request.bCommand, "");
        return -1;
    }
    // The worker may have finished it between the two looks: a search moves
    // from an input queue to the output queue, never back, so a second look
    // there finds it.
    index = SearchOp(LstThreadConnectionOutPut, id);
    if (index >= 0) return index;
    Write_CommandRecord(connection, kStatusNotPresent, request.bCommand, kNotPresentReply);
    return -1;
}

void TMyServiceThread2::CommandCheck(TcpConnection& connection, const TCommandRecordFull& request) {
    if (check(connection, request) >= 0) Write_CommandRecord(connection, kStatusDone, request.bCommand, "");
}

void TMyServiceThread2::CommandTest(TcpConnection& connection) {
    Log("******************");
    Log("INVIO COMANDO TEST");
    Log("******************");
    Write_CommandRecord(connection, kStatusDone, kCmdTest, kTestReply);
}

}  // namespace corvano
