// The login dialogue on transcripts of openconnect's output: what it answers
// and how it decides. The transcripts are openconnect 9's own lines against
// ocserv (PAM) and an ASA-style password-change form.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/vpnbridge-openconnect/auth_dialogue.h"

namespace corvano::ocbridge {
namespace {

using Outcome = AuthDialogue::Outcome;
using Kind = AuthDialogue::PromptKind;

// This is openconnect's output up to the first password prompt. Steps append the prompt itself:
// kHello + "Password:" must be answered with the password "secret".
const std::string kHello =
    "POST https://10.200.9.1:4443/\nConnected to 10.200.9.1:4443\nSSL negotiation with 10.200.9.1\n"
    "Server certificate verify failed: signer not found\n"
    "Connected to HTTPS on 10.200.9.1 with ciphersuite (TLS1.3)-(ECDHE-SECP256R1)\nXML POST enabled\n"
    "Please enter your username.\nPOST https://10.200.9.1:4443/auth\nPlease enter your password.\n";
// The dialogue's outcome becomes TunnelUp only after it sees the line made of kTunnelUpMarker, as
// the transcripts show.
const std::string kUp = std::string("Got CONNECT response: HTTP/1.1 200 CONNECTED\n") + kTunnelUpMarker + "\n";

// One step of a transcript: output openconnect writes, then the answer the
// dialogue should give to it (nullopt: none).
struct Step {
    // Each step's output is passed to Feed as a single chunk, so it may end in the middle of a
    // prompt.
    std::string output;
    std::optional<std::string> answer;
};

// Describes one login from construction to its last step. After the last step, the outcome,
// status, passwordChanged and messagePart are checked.
struct Transcript {
    const char* name;
    // Passed to the dialogue as its new password. When it is nullopt and the server demands a
    // change, the login fails with status 8.
    std::optional<std::string> newPassword;
    std::vector<Step> steps;
    Outcome outcome;
    int32_t status;
    bool passwordChanged;
    // Only needs to be a substring of message(). The empty string matches any message.
    const char* messagePart;
};

TEST(AuthDialogueTest, Transcripts) {
    // The server's message comes before the numbered prompt. Classify therefore sees "Current
    // password: " as the message for "Password1:".
    const std::string pamExpired = "POST https://10.200.9.1:4443/auth\nCurrent password: \n";
    const std::string pamNew = "POST https://10.200.9.1:4443/auth\nNew password: \n";
    const std::string pamRetype = "POST https://10.200.9.1:4443/auth\nRetype new password: \n";
    const std::string refused = "POST https://10.200.9.1:4443/auth\nGot HTTP response: HTTP/1.1 401 Authentication failed\n"
                                "Failed to complete authentication\n";
    // Statuses used across these transcripts: 1 when the tunnel is up, 7 for a refused login, 8
    // for a password change that cannot be made or is refused, and 2 for other failures.
    const std::vector<Transcript> transcripts = {
        {"good login", std::nullopt, {{kHello + "Password:", "secret"}, {kUp, {}}}, Outcome::TunnelUp, 1, false, ""},
        {"wrong password (ocserv answers 401)", std::nullopt,
         {{kHello + "Password:", "secret"}, {refused, {}}}, Outcome::Failed, 7, false, "refused the login"},
        {"wrong password (form shown again)", std::nullopt,
         {{kHello + "Password:", "secret"}, {"POST https://h/auth\nLogin failed.\nPassword:", {}}},
         Outcome::Failed, 7, false, "Login failed."},
        {"expired, no new password", std::nullopt,
         {{kHello + "Password:", "secret"}, {pamExpired + "Password1:", {}}}, Outcome::Failed, 8, false,
         "demands a new password"},
        {"expired, changed (ocserv PAM)", "fresh-one",
         {{kHello + "Password:", "secret"}, {pamExpired + "Password1:", "secret"}, {pamNew + "Password2:", "fresh-one"},
          {pamRetype + "Password3:", "fresh-one"}, {kUp, {}}},
         Outcome::TunnelUp, 1, true, ""},
        {"expired, new password too weak (asked again)", "weak",
         {{kHello + "Password:", "secret"}, {pamExpired + "Password1:", "secret"}, {pamNew + "Password2:", "weak"},
          {pamRetype + "Password3:", "weak"}, {pamNew + "Password4:", {}}},
         Outcome::Failed, 8, false, "refused the new password"},
        {"expired, new password refused with 401", "weak",
         {{kHello + "Password:", "secret"}, {pamExpired + "Password1:", "secret"}, {pamNew + "Password2:", "weak"},
          {pamRetype + "Password3:", "weak"}, {refused, {}}},
         Outcome::Failed, 8, false, "refused the new password"},
        {"ASA form with labelled fields", "fresh-one",
         {{kHello + "Password:", "secret"},
          {"POST https://h/auth\nPassword change required.\nNew Password:", "fresh-one"},
          {"Verify Password:", "fresh-one"}, {kUp, {}}},
         Outcome::TunnelUp, 1, true, ""},
        {"untrusted certificate", std::nullopt,
         {{"Certificate from VPN server \"h\" failed verification.\nReason: signer not found\n"
           "Enter 'yes' to accept, 'no' to abort; anything else to view: ",
           "no"}},
         Outcome::Failed, 2, false, "not trusted"},
        {"a field the bridge cannot fill", std::nullopt,
         {{kHello + "Password:", "secret"}, {"POST https://h/auth\nEnter the code from the token.\nResponse:", {}}},
         Outcome::Failed, 2, false, "\"Response:\""},
        {"prompt split across reads", std::nullopt,
         {{kHello + "Pass", {}}, {"word:", "secret"}, {kUp, {}}}, Outcome::TunnelUp, 1, false, ""},
    };
    // Each transcript runs on a fresh dialogue with the user "mario" and the password "secret".
    for (const auto& t : transcripts) {
        SCOPED_TRACE(t.name);
        AuthDialogue dialogue("mario", "secret", t.newPassword);
        for (const auto& step : t.steps) {
            const auto answers = dialogue.Feed(step.output);
            // Feed returns the answers for that chunk. In these transcripts that is at most one
            // answer, or none.
            EXPECT_EQ(answers, step.answer ? std::vector<std::string>{*step.answer} : std::vector<std::string>{})
                << step.output;
        }
        EXPECT_EQ(dialogue.outcome(), t.outcome);
        EXPECT_EQ(dialogue.status(), t.status);
        EXPECT_EQ(dialogue.passwordChanged(), t.passwordChanged);
        EXPECT_NE(dialogue.message().find(t.messagePart), std::string::npos) << dialogue.message();
    }
}

// openconnect exited without the tunnel marker. ProcessEnded then fails with status 2, and the
// message quotes openconnect's last output line.
TEST(AuthDialogueTest, OpenconnectEndingEarlyFailsWithItsLastWords) {
    AuthDialogue dialogue("mario", "secret", std::nullopt);
    dialogue.Feed(kHello + "Password:");
    dialogue.Feed("Failed to open tun device: No such device\nSet up tun device failed");
    dialogue.ProcessEnded();
    EXPECT_EQ(dialogue.outcome(), Outcome::Failed);
    EXPECT_EQ(dialogue.status(), 2);
    EXPECT_NE(dialogue.message().find("Set up tun device failed"), std::string::npos) << dialogue.message();
}

// A failed tunnel script leaves no tunnel, while openconnect runs on: the
// connect fails at once, with the script's words.
TEST(AuthDialogueTest, FailedTunnelScriptFailsWithItsWords) {
    AuthDialogue dialogue("mario", "secret", std::nullopt);
    dialogue.Feed(kHello + "Password:");
    dialogue.Feed("cp: cannot create regular file '/var/run/vpnc/resolv.conf-backup.7': No such file or directory\n");
    // A script's error output alone leaves the dialogue Pending. Only the "returned error" line
    // fails it, and the message still includes the earlier cp line.
    EXPECT_EQ(dialogue.outcome(), Outcome::Pending);
    dialogue.Feed("Script 'o=$('/usr/share/vpnc-scripts/vpnc-script' 2>&1); exit $s' returned error 2\n");
    EXPECT_EQ(dialogue.outcome(), Outcome::Failed);
    EXPECT_EQ(dialogue.status(), 2);
    EXPECT_NE(dialogue.message().find("tunnel script failed"), std::string::npos) << dialogue.message();
    EXPECT_NE(dialogue.message().find("resolv.conf-backup"), std::string::npos) << dialogue.message();
}

TEST(AuthDialogueTest, OutputAfterTheTunnelIsUpChangesNothing) {
    AuthDialogue dialogue("mario", "secret", std::nullopt);
    dialogue.Feed(kHello + "Password:");
    dialogue.Feed(kUp);
    // Once the tunnel is up, later prompts and failure lines get no answer and do not change the
    // outcome.
    EXPECT_EQ(dialogue.Feed("Failed to complete authentication\nPassword:"), std::vector<std::string>{});
    EXPECT_EQ(dialogue.outcome(), Outcome::TunnelUp);
}

// A descriptive label such as "New Password:" decides the kind even against the message. A bare
// "Password:" or a numbered "PasswordN:" takes its kind from the server's messages, and an
// unrecognized label like "GROUP:" is Unknown.
TEST(AuthDialogueTest, ClassifiesByLabelThenByTheServersMessage) {
    struct Case {
        const char* prompt;
        std::vector<std::string> messages;
        Kind kind;
    };
    const Case cases[] = {
        {"Password:", {"Please enter your password."}, Kind::Password},
        {"Password:", {}, Kind::Password},
        {"Password2:", {"New password: "}, Kind::NewPassword},
        {"Password3:", {"Retype new password: "}, Kind::ConfirmPassword},
        {"Password1:", {"Current password: "}, Kind::CurrentPassword},
        {"Password:", {"Your password has expired."}, Kind::ExpiredPassword},
        {"New Password:", {"Please enter your password."}, Kind::NewPassword},
        {"Confirm New Password:", {}, Kind::ConfirmPassword},
        {"Username:", {}, Kind::User},
        {"GROUP:", {}, Kind::Unknown},
        {"Enter 'yes' to accept, 'no' to abort; anything else to view:", {}, Kind::ServerCertificate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        // Classify is called as a static method here, with no dialogue constructed.
        EXPECT_EQ(AuthDialogue::Classify(c.prompt, c.messages), c.kind);
    }
}

}  // namespace
}  // namespace corvano::ocbridge
