#pragma once
// The login conversation with openconnect. openconnect writes progress lines,
// the server's messages and, for each form field it cannot fill itself, a
// prompt without a line end ("Password:") and then reads one line from its
// standard input. The dialogue reads that output, answers the prompts from the
// credentials it holds and decides how the connect ends:
//
//   the tunnel script's marker line       -> tunnel up (status 1)
//   the server refuses the login          -> 7
//   the server demands a new password and none is set, or it refuses the
//   new one                               -> 8
//   a prompt it cannot answer, an untrusted server certificate, the tunnel
//   script failing, openconnect ending early -> 2
//
// Which prompt asks for what is read from the prompt itself and, when that is
// a bare "Password:" or "Password2:", from the server's message shown just
// before it (progress lines are left out): "new password" asks for the new
// password, "retype"/"verify"/"confirm" asks for it again, "current"/"old
// password" asks for the password in use. A plain password prompt that comes
// again means the server refused the password.
//
// openconnect must run with LC_ALL=C so that its own lines are in English.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvano::ocbridge {

// Written by the tunnel script wrapper once the tunnel is configured.
inline constexpr const char* kTunnelUpMarker = "vpnbridge-openconnect: tunnel up";

class AuthDialogue {
public:
    enum class Outcome { Pending, TunnelUp, Failed };
    enum class PromptKind { User, Password, CurrentPassword, NewPassword, ConfirmPassword,
                            ExpiredPassword, ServerCertificate, Unknown };

    AuthDialogue(std::string user, std::string password, std::optional<std::string> newPassword);

    // Takes the next piece of openconnect's output and returns the answers to
    // write to its standard input, in order, each without its line end.
    std::vector<std::string> Feed(std::string_view output);
    // openconnect has ended; a dialogue still pending fails.
    void ProcessEnded();

    Outcome outcome() const { return outcome_; }
    int32_t status() const { return status_; }          // valid once not Pending
    const std::string& message() const { return message_; }  // why it failed
    bool newPasswordSent() const { return answeredNew_ > 0 || answeredConfirm_ > 0; }
    // True when the tunnel came up after the new password was given.
    bool passwordChanged() const { return outcome_ == Outcome::TunnelUp && newPasswordSent(); }

    // The last lines that are not progress, joined: what openconnect and the
    // tunnel script said last.
    std::string LastWords() const;

    // The kind of a prompt, given the server's message lines shown before it.
    static PromptKind Classify(const std::string& prompt, const std::vector<std::string>& messages);

private:
    void OnLine(const std::string& line);
    std::optional<std::string> OnPrompt(const std::string& prompt);
    void Fail(int32_t status, const std::string& why);

    std::string user_, password_;
    std::optional<std::string> newPassword_;
    std::string partial_;                 // output after the last line end
    std::vector<std::string> messages_;   // server messages since the last answer
    std::vector<std::string> recent_;     // the last few lines, for error messages
    int answeredUser_ = 0, answeredPassword_ = 0, answeredCurrent_ = 0, answeredNew_ = 0,
        answeredConfirm_ = 0;
    Outcome outcome_ = Outcome::Pending;
    int32_t status_ = 0;
    std::string message_;
};

}  // namespace corvano::ocbridge
