#pragma once
// Locks the thread-safety analysis understands (platform/thread_annotations.h):
// a mutex, a re-entrant mutex, and the scoped holder of either. They are the
// standard ones underneath; std::condition_variable_any waits on a MutexLock.
#include <mutex>

#include "platform/thread_annotations.h"

namespace corvano {

template <class StdMutex>
class CAPABILITY("mutex") AnnotatedMutex {
public:
    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }

private:
    StdMutex m_;
};

using Mutex = AnnotatedMutex<std::mutex>;
// Taken again by the thread that holds it without blocking. The analysis
// treats it like any lock within one function (taking it twice there is an
// error); a function that takes it may be called with it held.
using RecursiveMutex = AnnotatedMutex<std::recursive_mutex>;

// Holds a lock (anything with annotated lock() and unlock()) for a scope;
// unlock() and lock() let it go and take it back within the scope.
template <class M>
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(M& m) ACQUIRE(m) : m_(m) { m_.lock(); }
    // Takes over a lock the caller already holds.
    MutexLock(M& m, std::adopt_lock_t) REQUIRES(m) : m_(m) {}
    ~MutexLock() RELEASE() {
        if (held_) m_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() {
        m_.lock();
        held_ = true;
    }
    void unlock() RELEASE() {
        held_ = false;
        m_.unlock();
    }
    bool owns_lock() const { return held_; }

private:
    M& m_;
    bool held_ = true;
};

}  // namespace corvano
