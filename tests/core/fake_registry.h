#pragma once
// A registry stand-in for the search step: it records every operation called,
// with its arguments, and answers as the test says. A call of an operation no
// row of the search kinds (search_kinds.h) lists fails the test.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/registry/search_operations.h"

namespace corvano::test {

class FakeRegistry {
public:
    // Gets the operation's name and the 1-based number of the call to it; fills the result.
    using Responder = std::function<void(const std::string& operation, int call, TRisultatoVrexWs& result)>;

    // Successful by default, with a small result document.
    FakeRegistry();
    void SetResponder(Responder responder);
    MakeRequestFn Factory();

    // "Operation(arg|arg|...)" for every call, in order.
    std::vector<std::string> Calls();
    int Objects();  // request objects made

    void Record(const std::string& operation, const std::vector<std::string>& args, TRisultatoVrexWs& result);

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::pair<std::string, int>> counts_;
    int objects_ = 0;
    Responder responder_;
};

}  // namespace corvano::test
