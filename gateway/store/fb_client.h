#pragma once
// Access to the Firebird client library through its object interface:
// the process-wide entry points, the status vector and the error type every
// failing call becomes.
#include <firebird/Interface.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace corvano {

// A failed Firebird call. The message is the client library's own status text
// on one line (the lines of a multi-line status are joined with " - ").
class FbError : public std::runtime_error {
public:
    explicit FbError(const std::string& message) : std::runtime_error(message) {}
};

Firebird::IMaster* FbMaster();
Firebird::IUtil* FbUtil();
// The dispatcher: it routes "host:path" names to the remote provider and a
// plain file path to the embedded engine.
Firebird::IProvider* FbProvider();

// One status vector for a run of calls. Check() turns a recorded error into
// FbError and clears the vector for the next call.
class FbStatus {
public:
    FbStatus();
    ~FbStatus();
    FbStatus(const FbStatus&) = delete;
    FbStatus& operator=(const FbStatus&) = delete;

    Firebird::CheckStatusWrapper* get() { return &wrapper_; }
    bool HasError() const;
    std::string Text();
    void Check();

private:
    Firebird::IStatus* status_;
    Firebird::CheckStatusWrapper wrapper_;
};

// Lets go of a Firebird object (reference-counted or disposable) at the end of a scope.
template <typename T>
class FbRef {
public:
    explicit FbRef(T* p = nullptr) : p_(p) {}
    ~FbRef() { reset(); }
    FbRef(const FbRef&) = delete;
    FbRef& operator=(const FbRef&) = delete;
    FbRef(FbRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    FbRef& operator=(FbRef&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    void reset(T* p = nullptr) {
        if (p_) {
            if constexpr (requires(T* x) { x->release(); }) {
                p_->release();
            } else {
                p_->dispose();
            }
        }
        p_ = p;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_;
};

}  // namespace corvano
