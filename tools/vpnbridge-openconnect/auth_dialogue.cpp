/*
 * Runs the login conversation with openconnect by reading its output in pieces and answering
 * prompts until an outcome is decided. Feed buffers text in partial_ and hands each complete line
 * to OnLine, which keeps recent_ and messages_ and catches the tunnel marker, refusals and script
 * failure. A trailing piece ending in ':' goes to OnPrompt, which classifies it with Classify
 * against messages_ and counts answers per kind, so a repeated prompt turns into a refusal. Fail
 * records only the first failure and appends LastWords. ProcessEnded flushes what is left and
 * fails a dialogue that is still pending.
 */
#include "tools/vpnbridge-openconnect/auth_dialogue.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace corvano::ocbridge {
namespace {

// recent_ keeps at most this many lines; LastWords draws only from them.
constexpr std::size_t kRecentLines = 6;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

template <std::size_t N>
bool ContainsAny(const std::string& lower, const std::array<const char*, N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&lower](const char* w) { return lower.find(w) != std::string::npos; });
}

// Each list is matched as substrings of already lowercased text, so "Verify Password" matches
// "verify".
constexpr std::array kConfirmWords{"retype", "re-type", "verify", "confirm", "re-enter", "reenter", "again"};
constexpr std::array kNewWords{"new password", "new passcode", "new pin"};
constexpr std::array kCurrentWords{"current password", "old password", "current passcode", "old passcode"};
constexpr std::array kExpiredWords{"expired", "must change", "must be changed", "change your password",
                                   "required to change", "password change"};
constexpr std::array kSecretWords{"password", "passcode", "pin"};
constexpr std::array kUserWords{"user", "login"};

// openconnect's own progress lines, which are not the server's messages.
constexpr std::array kProgressPrefixes{
    "POST ", "GET ", "Connected to", "SSL negotiation", "Server certificate verify failed",
    "XML POST", "Got HTTP response", "Got CONNECT response", "CSTP connected", "Configured as",
    "No DTLS", "Set up UDP", "Attempting to connect", "DTLS", "ESP", "Established", "Send BYE",
    "HTTP/", "Unexpected", "Failed to write incoming packet"};

bool IsProgress(const std::string& line) {
    return std::any_of(kProgressPrefixes.begin(), kProgressPrefixes.end(),
                       [&line](const char* p) { return StartsWith(line, p); });
}

// Lines that end the login as refused by the server.
bool IsLoginRefusal(const std::string& line) {
    return StartsWith(line, "Failed to complete authentication") ||
           StartsWith(line, "Got HTTP response: HTTP/1.1 401") ||
           StartsWith(line, "Got HTTP response: HTTP/1.0 401");
}

}  // namespace

AuthDialogue::AuthDialogue(std::string user, std::string password, std::optional<std::string> newPassword)
    : user_(std::move(user)), password_(std::move(password)), newPassword_(std::move(newPassword)) {}

AuthDialogue::PromptKind AuthDialogue::Classify(const std::string& prompt,
                                                const std::vector<std::string>& messages) {
    const std::string label = Lower(prompt);
    if (label.find("enter 'yes' to accept") != std::string::npos) return PromptKind::ServerCertificate;
    // A label with a secret word wins over the user check below, so "User password:" is a password
    // prompt, not User.
    if (ContainsAny(label, kSecretWords)) {
        // A specific label decides by itself; a bare one takes the message's word.
        const auto specific = [](const std::string& text) -> std::optional<PromptKind> {
            // The order decides overlaps: "Retype new password:" contains both "retype" and "new
            // password" and yields ConfirmPassword.
            if (ContainsAny(text, kConfirmWords)) return PromptKind::ConfirmPassword;
            if (ContainsAny(text, kNewWords)) return PromptKind::NewPassword;
            if (ContainsAny(text, kCurrentWords)) return PromptKind::CurrentPassword;
            return std::nullopt;
        };
        if (const auto kind = specific(label)) return *kind;
        std::string context;
        for (const auto& m : messages) context += Lower(m) + "\n";
        // For a bare "Password:" after the message "Enter your new password", the label decides
        // nothing, the joined messages contain "new password", and the result is NewPassword.
        if (const auto kind = specific(context)) return *kind;
        // Expiry wording is only read from the messages; an ExpiredPassword prompt is answered
        // with the new password.
        if (ContainsAny(context, kExpiredWords)) return PromptKind::ExpiredPassword;
        return PromptKind::Password;
    }
    if (ContainsAny(label, kUserWords)) return PromptKind::User;
    return PromptKind::Unknown;
}

std::vector<std::string> AuthDialogue::Feed(std::string_view output) {
    std::vector<std::string> answers;
    partial_.append(output);
    std::size_t end;
    // Each complete line is trimmed and removed from the buffer; blank lines are dropped.
    while ((end = partial_.find('\n')) != std::string::npos) {
        const std::string line = Trim(partial_.substr(0, end));
        partial_.erase(0, end + 1);
        if (!line.empty()) OnLine(line);
    }
    // openconnect writes a prompt in one piece and then waits for the answer,
    // so a piece of a line that ends with a colon is a prompt.
    const std::string rest = Trim(partial_);
    // Text that does not end in ':' stays buffered and is joined with the next piece. Once the
    // outcome is decided, a prompt is consumed but gets no answer.
    if (!rest.empty() && rest.back() == ':') {
        partial_.clear();
        if (outcome_ == Outcome::Pending)
            if (auto answer = OnPrompt(rest)) answers.push_back(std::move(*answer));
    }
    return answers;
}

void AuthDialogue::ProcessEnded() {
    if (!partial_.empty()) {
        const std::string line = Trim(partial_);
        partial_.clear();
        if (!line.empty()) OnLine(line);
    }
    // No marker and no earlier failure means openconnect gave up on its own: status 2.
    if (outcome_ == Outcome::Pending) Fail(2, "openconnect ended before the tunnel came up");
}

void AuthDialogue::OnLine(const std::string& line) {
    // The marker is kept out of recent_ and messages_, so it never shows in LastWords.
    if (line == kTunnelUpMarker) {
        if (outcome_ == Outcome::Pending) {
            outcome_ = Outcome::TunnelUp;
            status_ = 1;
        }
        return;
    }
    // recent_ is updated even after the outcome is decided; message_ already holds the words taken
    // when Fail ran.
    recent_.push_back(line);
    if (recent_.size() > kRecentLines) recent_.erase(recent_.begin());
    if (outcome_ != Outcome::Pending) return;
    // A new form request starts fresh, so the next prompt is classified only by the messages of
    // its own form.
    if (StartsWith(line, "POST ") || StartsWith(line, "GET ")) {
        messages_.clear();  // the next form's messages follow
    } else if (StartsWith(line, "Script '") && line.find("' returned error") != std::string::npos) {
        // The tunnel script failed (its own words are the lines before):
        // the tunnel is not configured, and openconnect would wait on.
        Fail(2, "the tunnel script failed");
    } else if (IsLoginRefusal(line)) {
        // A refusal after the new password was sent is reported as 8, because the server turned
        // down that new password; otherwise it is 7.
        if (newPasswordSent())
            Fail(8, "the server refused the new password");
        else
            Fail(7, "the server refused the login");
    } else if (!IsProgress(line)) {
        // Only lines that are not openconnect's own progress count as the server's messages.
        messages_.push_back(line);
    }
}

std::optional<std::string> AuthDialogue::OnPrompt(const std::string& prompt) {
    const PromptKind kind = Classify(prompt, messages_);
    const std::string shown = "\"" + prompt + "\"";
    // With no new password configured, this fails with 8 and returns false, so the caller sends
    // nothing.
    const auto needNew = [this]() {
        if (!newPassword_) Fail(8, "the server demands a new password");
        return newPassword_.has_value();
    };
    std::optional<std::string> answer;
    switch (kind) {
        case PromptKind::ServerCertificate:
            // Answering "no" declines the certificate; the dialogue has already failed with 2, so
            // openconnect ends without connecting.
            Fail(2, "the VPN server's certificate is not trusted (set servercert or cafile)");
            answer = "no";
            break;
        case PromptKind::User:
            // The counter is bumped on every User prompt: the first goes from 0 to 1 and is
            // answered, and the second sees 1 > 0 and fails with 7.
            if (answeredUser_++ > 0) Fail(7, "the server refused the login");
            else answer = user_;
            break;
        case PromptKind::Password:
            // A second bare password prompt means the first answer was refused.
            if (answeredPassword_++ == 0) answer = password_;
            else if (newPasswordSent()) Fail(8, "the server refused the new password");
            else Fail(7, "the server refused the login");
            break;
        case PromptKind::CurrentPassword:
            if (!needNew()) break;
            if (answeredCurrent_++ == 0) answer = password_;
            else if (newPasswordSent()) Fail(8, "the server refused the new password");
            else Fail(7, "the server refused the login");
            break;
        case PromptKind::NewPassword:
        case PromptKind::ExpiredPassword:
            if (!needNew()) break;
            // NewPassword and ExpiredPassword share one counter, so a second prompt of either kind
            // is a refusal of the new password.
            if (answeredNew_++ == 0) answer = *newPassword_;
            else Fail(8, "the server refused the new password");
            break;
        case PromptKind::ConfirmPassword:
            if (!needNew()) break;
            if (answeredConfirm_++ == 0) answer = *newPassword_;
            else Fail(8, "the server refused the new password");
            break;
        case PromptKind::Unknown:
            Fail(2, "openconnect asked for " + shown + ", which the bridge cannot answer");
            break;
    }
    // The next prompt is classified only by the messages that arrive after this answer.
    messages_.clear();
    return answer;
}

void AuthDialogue::Fail(int32_t status, const std::string& why) {
    // The first failure wins; the tunnel marker also leaves Pending, after which failures are
    // ignored.
    if (outcome_ != Outcome::Pending) return;
    outcome_ = Outcome::Failed;
    status_ = status;
    message_ = why;
    const std::string words = LastWords();
    if (!words.empty()) message_ += " (openconnect: " + words + ")";
}

// The last lines that are not progress, joined; what a user needs to see.
std::string AuthDialogue::LastWords() const {
    std::string words;
    for (const auto& line : recent_) {
        // The 401 lines begin with the progress prefix "Got HTTP response" but are kept, because
        // they say the login was refused.
        if (IsProgress(line) && !IsLoginRefusal(line)) continue;
        if (!words.empty()) words += " / ";
        words += line;
    }
    return words;
}

}  // namespace corvano::ocbridge
