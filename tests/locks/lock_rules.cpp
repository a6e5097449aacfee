// Compiled by the LockRules tests with clang's thread-safety analysis: the
// case named by LOCK_CASE must be refused with the expected message, and the
// case "allowed" must compile cleanly (so that a refusal is never an error of
// another kind).
#include "gateway/core/my_service_thread.h"

namespace corvano {

class LockRules : public TMyServiceThread2 {
public:
    using TMyServiceThread2::TMyServiceThread2;
    void Case();
};

#if defined(LOCK_CASE_allowed)
// The worker's move: the lock, an input queue, the output queue, the document.
void LockRules::Case() {
    MutexLock critical(m_criticalSection);
    QueueLock fast(LstThreadConnectionInputFast);
    QueueLock slow(LstThreadConnectionInputSlow);
    QueueLock output(LstThreadConnectionOutPut);
    LstThreadConnectionOutPut.Count();
    MutexLock doc(m_documentLock);
    m_currentEntry = pugi::xml_node();
}
#elif defined(LOCK_CASE_slow_before_fast)
void LockRules::Case() {
    QueueLock slow(LstThreadConnectionInputSlow);
    QueueLock fast(LstThreadConnectionInputFast);
}
#elif defined(LOCK_CASE_queue_before_critical_section)
void LockRules::Case() {
    QueueLock output(LstThreadConnectionOutPut);
    MutexLock critical(m_criticalSection);
}
#elif defined(LOCK_CASE_queue_unlocked)
void LockRules::Case() { LstThreadConnectionInputFast.Count(); }
#elif defined(LOCK_CASE_queue_released)
void LockRules::Case() {
    QueueLock fast(LstThreadConnectionInputFast);
    fast.unlock();
    LstThreadConnectionInputFast.Empty();
}
#elif defined(LOCK_CASE_document_unlocked)
void LockRules::Case() { m_currentEntry = pugi::xml_node(); }
#elif defined(LOCK_CASE_purge_without_queue_lock)
void LockRules::Case() { PurgeAged(LstThreadConnectionInputSlow, false, "x"); }
#endif

}  // namespace corvano
