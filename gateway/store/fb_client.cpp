/*
 * Holds the process-wide Firebird entry points, each fetched once on first use through a
 * function-local static. Also holds the status wrapper, whose Check turns a failed call into
 * FbError with the library's text flattened to one line.
 */
#include "gateway/store/fb_client.h"

#include <vector>

namespace corvano {

Firebird::IMaster* FbMaster() {
    static Firebird::IMaster* master = Firebird::fb_get_master_interface();
    return master;
}

Firebird::IUtil* FbUtil() {
    static Firebird::IUtil* util = FbMaster()->getUtilInterface();
    return util;
}

Firebird::IProvider* FbProvider() {
    // Kept for the life of the process: the embedded engine lives inside it.
    static Firebird::IProvider* provider = FbMaster()->getDispatcher();
    return provider;
}

// The wrapper refers to the status taken from the master, and the destructor disposes of that
// status.
FbStatus::FbStatus() : status_(FbMaster()->getStatus()), wrapper_(status_) {}

FbStatus::~FbStatus() { status_->dispose(); }

bool FbStatus::HasError() const {
    return (status_->getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

std::string FbStatus::Text() {
    std::vector<char> buffer(4096);
    unsigned n = FbUtil()->formatStatus(buffer.data(), static_cast<unsigned>(buffer.size()), status_);
    // The count is clamped to the buffer, so a message that filled the buffer is cut at 4095
    // characters.
    std::string_view raw(buffer.data(), n < buffer.size() ? n : buffer.size() - 1);
    // One line per status entry, the later ones starting with "-": one line of text.
    std::string text;
    size_t start = 0;
    // For example, "Error\n-detail\n" becomes "Error - detail"; the empty piece after the last
    // newline adds nothing.
    while (start <= raw.size()) {
        size_t end = raw.find('\n', start);
        if (end == std::string_view::npos) end = raw.size();
        std::string_view line = raw.substr(start, end - start);
        while (!line.empty() && (line.front() == '-' || line.front() == ' ')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
        if (!line.empty()) {
            if (!text.empty()) text += " - ";
            text += line;
        }
        start = end + 1;
    }
    return text;
}

void FbStatus::Check() {
    if (!HasError()) return;
    std::string text = Text();
    // The vector is cleared before the throw, so the same FbStatus serves the next call if the
    // error is caught.
    wrapper_.init();
    throw FbError(text.empty() ? "errore Firebird senza descrizione" : text);
}

}  // namespace corvano
