// Password changes: the registry password through registry-sim, and the VPN
// password through the bridge simulator (confirmed, not confirmed, refused
// connection, no bridge loaded).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gateway/registry/result_documents.h"
#include "gateway/registry/search_in_progress.h"
#include "gateway/registry/vrex_ws_request.h"
#include "tests/registry/registry_fixture.h"
#include "tests/support/search_request.h"
#include "tests/support/xml_compare.h"
#include "tests/vpn/vpn_test_fixture.h"

namespace corvano::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// ---- Registry password ----

class PasswordChangeTest : public RegistryTest {
protected:
    // Base URL of the password service on the simulator's own HTTP port; the first test shows the
    // change posts to this base with "cambioPassword/" appended.
    std::string SecurityBase() const {
        return "http://127.0.0.1:" + std::to_string(sim_->HttpPort()) + "/eai/sicurezza-ws-pass/services/";
    }
    // Builds a fresh request for each call, points its password-change URL at the simulator and
    // returns the result that CambiaPassword fills in, so each test sees only the outcome of that
    // one call.
    TRisultatoVrexWs ChangePassword(const std::string& nuova, const std::string& conferma) {
        TRisultatoVrexWs r;
        auto richiesta = MakeRequest();
        richiesta->UrlWebServiceCambioPassword = SecurityBase();
        richiesta->Pdf = true;  // the password change carries no pdf flag
        richiesta->CambiaPassword(nuova, conferma, r);
        return r;
    }
};

// The new password holds a non-ASCII letter and differs from the confirmation. Exactly one request
// must reach the simulator, and the result must be the prologue followed by the service's response
// element exactly as received.
TEST_F(PasswordChangeTest, AcceptedChangeSendsTheFourFieldsAndReturnsTheMessage) {
    const TRisultatoVrexWs r = ChangePassword("Nuov@Pàssword1", "Diversa2");
    ASSERT_TRUE(r.Successo) << r.CodiceErrore << " " << r.szErrore;
    const auto viste = sim_->Requests();
    ASSERT_EQ(viste.size(), 1u);
    EXPECT_EQ(viste[0].target, "/eai/sicurezza-ws-pass/services/cambioPassword/");
    // Different new password and confirmation reach the service unchanged.
    EXPECT_TRUE(XmlEquivalent(ExpectedRequest("CambiaPassword", "richiesta"), RequestElement(viste[0])));
    EXPECT_EQ(r.Risultato, std::string(kResultPrologue) +
                               "<rispostaCambioPassword xmlns=\"rispostaCambioPassword\">"
                               "<messaggio>Password modificata correttamente</messaggio>"
                               "</rispostaCambioPassword>");
    // The change must not leave the in-progress flag set after it returns.
    EXPECT_FALSE(g_SearchInProgress);
}

// With both texts empty, the request still goes out and still names the user, but it carries
// neither password element.
TEST_F(PasswordChangeTest, EmptyNewPasswordIsLeftOut) {
    ASSERT_TRUE(ChangePassword("", "").Successo);
    const std::string inviata = RequestElement(sim_->Requests().at(0));
    EXPECT_FALSE(HasElement(inviata, "nuovaPassword"));
    EXPECT_FALSE(HasElement(inviata, "confermaNuovaPassword"));
    EXPECT_EQ(ElementText(inviata, "idUtente"), kUser);
}

TEST_F(PasswordChangeTest, RefusedChangeGivesTheServiceCodeAndText) {
    // The service's own refusal: a code that is no number reads as 0.
    sim_->SetFaultRules({Rule("service=cambioPassword errorlist")});
    // With no code or text in the rule, the simulator answers with the error list checked below.
    // The text is compared decoded in szErrore and as raw UTF-8 bytes in Risultato, which keeps
    // the whole response.
    TRisultatoVrexWs r = ChangePassword("Vecchia1", "Vecchia1");
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 0);
    EXPECT_EQ(r.szErrore, "La nuova password è già stata utilizzata in precedenza");
    EXPECT_THAT(r.Risultato, StartsWith(std::string(kResultPrologue) + "<rispostaCambioPassword"));
    EXPECT_THAT(r.Risultato, HasSubstr("<codiceErrore>PWD03</codiceErrore>"));
    EXPECT_THAT(r.Risultato, HasSubstr("<descrizioneErrore>La nuova password \xC3\xA8 gi\xC3\xA0 stata"));

    // A numeric code in the rule reaches CodiceErrore as a number, and the rule's text becomes
    // szErrore unchanged.
    sim_->SetFaultRules({Rule("service=cambioPassword errorlist 17 Password scaduta")});
    r = ChangePassword("Nuova1", "Nuova1");
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 17);
    EXPECT_EQ(r.szErrore, "Password scaduta");

    // A SOAP fault gives a fixed "unavailable" text that names the service, not the text of the
    // fault.
    sim_->SetFaultRules({Rule("service=cambioPassword fault")});
    r = ChangePassword("Nuova1", "Nuova1");
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.szErrore, "Servizio cambioPassword momentaneamente non disponibile: riprovare più tardi");
    EXPECT_FALSE(g_SearchInProgress);
}

// ---- VPN password ----

constexpr const char* kVpnUser = "vpn.user";
// The registry password and the VPN password differ, so the call log shows which of the two the
// connection uses.
constexpr const char* kRegistryPassword = "RegPwd1";
constexpr const char* kPasswordCisco = "CiscoPwd1";

class VpnPasswordChangeTest : public VpnBindingTest {
protected:
    // The connection name and user are fixed. Of the last two arguments, only the last one reaches
    // the bridge as the new password (setNewCiscoPassword pwd=NuovaVpn1), and the other never
    // shows up in the trace. Every call also checks that the in-progress flag is cleared.
    TRisultatoVrexWs ChangePassword() {
        TVrexWsRequest richiesta(false);
        richiesta.PasswordUtente = kRegistryPassword;
        richiesta.PasswordCisco = kPasswordCisco;
        TRisultatoVrexWs r;
        richiesta.CambiaPasswordVpn("Sede Centrale", kVpnUser, r, "ConfermaDiversa", "NuovaVpn1");
        EXPECT_FALSE(g_SearchInProgress);
        return r;
    }
    void LoadBridge(const std::string& configurazione) {
        // Never copied over a bridge that is loaded.
        if (!std::filesystem::exists(ExeDir() / kVpnBridgeFile49)) InstallBridge(kVpnBridgeFile49);
        // SimConfig's lines drive the bridge simulator: accept or refuse the user, confirm the
        // change or not, and the last-error record.
        SimConfig(configurazione);
        ASSERT_TRUE(load_vpnCiscoCorvano());
        // Drops the calls made while loading, so the log begins with the password change.
        ClearTrace();
    }
    // The bridge calls, without the file name.
    std::vector<std::vector<std::string>> BridgeCallLog() const { return Calls(); }

    // The expected connect entry as the bridge logs it. Its result is the connection outcome: 1 in
    // the confirmed case, 7 in the refused one.
    static std::vector<std::string> ConnectionLines(int esito) {
        // The connection logs in with the registry password, not the VPN one.
        return {"ConnectVpnCiscoCorvano", "conn=Sede Centrale", std::string("user=") + kVpnUser,
                std::string("pwd=") + kRegistryPassword, "a=1", "b=0", "c=1", "result=" + std::to_string(esito)};
    }
};

// Successful order: set the new password, connect, ask whether it changed, then disconnect.
// Risultato is "0" on success.
TEST_F(VpnPasswordChangeTest, ConfirmedChangeSucceedsAndDisconnects) {
    LoadBridge(std::string("accept=") + kVpnUser + ":" + kRegistryPassword + "\nconfirm_password_change=1\n");
    const TRisultatoVrexWs r = ChangePassword();
    EXPECT_TRUE(r.Successo);
    EXPECT_EQ(r.Risultato, "0");
    EXPECT_THAT(BridgeCallLog(), ElementsAre(ElementsAre("setNewCiscoPassword", "pwd=NuovaVpn1"),
                                        ::testing::ElementsAreArray(ConnectionLines(1)),
                                        ElementsAre("isChangedPwd", "result=1"),
                                        ElementsAre("disconnectVpnCiscoCorvano2", "reason=change password")));
    // The confirmation goes nowhere.
    EXPECT_THAT(ReadFile(TracePath()), Not(HasSubstr("ConfermaDiversa")));
}

// The change is refused after a good connection: the bridge code 42 becomes both CodiceErrore and
// the Risultato text. szErrore is a fixed text, not the bridge's message, and the disconnection
// still comes last.
TEST_F(VpnPasswordChangeTest, UnconfirmedChangeFailsWithTheBridgeCodeAndDisconnects) {
    LoadBridge(std::string("accept=") + kVpnUser + ":" + kRegistryPassword +
                 "\nconfirm_password_change=0\nlast_error_code=42\nlast_error_message=Password non conforme\n");
    const TRisultatoVrexWs r = ChangePassword();
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 42);
    EXPECT_EQ(r.Risultato, "42");
    EXPECT_EQ(r.szErrore, "Password Vpn non aggiornata.");
    const auto chiamate = BridgeCallLog();
    ASSERT_FALSE(chiamate.empty());
    EXPECT_THAT(chiamate.back(), ElementsAre("disconnectVpnCiscoCorvano2", "reason=change password"));
    EXPECT_THAT(chiamate, ::testing::Contains(ElementsAre("isChangedPwd", "result=0")));
}

// A refused connection takes both code and message from getLastErrorCisco. The log ends there,
// with no change check and no disconnection.
TEST_F(VpnPasswordChangeTest, RefusedConnectionGivesTheBridgeErrorAndNoDisconnection) {
    LoadBridge(std::string("refuse=") + kVpnUser +
                 "\nlast_error_code=7\nlast_error_message=Credenziali VPN non valide\n");
    const TRisultatoVrexWs r = ChangePassword();
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 7);
    EXPECT_EQ(r.Risultato, "7");
    EXPECT_EQ(r.szErrore, "Credenziali VPN non valide");
    EXPECT_THAT(BridgeCallLog(), ElementsAre(ElementsAre("setNewCiscoPassword", "pwd=NuovaVpn1"),
                                        ::testing::ElementsAreArray(ConnectionLines(7)),
                                        ElementsAre("getLastErrorCisco", "result=7")));
}

TEST_F(VpnPasswordChangeTest, NoLastErrorRecordGivesCodeZeroWithAClearText) {
    // A refused connection whose bridge keeps no last-error record.
    LoadBridge(std::string("refuse=") + kVpnUser + "\n");
    // Without last_error lines, the refused connection still fails, with code 0 and a text of its
    // own.
    TRisultatoVrexWs r = ChangePassword();
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 0);
    EXPECT_EQ(r.Risultato, "0");
    EXPECT_THAT(r.szErrore, HasSubstr("Connessione VPN non riuscita"));
    EXPECT_THAT(BridgeCallLog(), Not(::testing::Contains(ElementsAre("disconnectVpnCiscoCorvano2",
                                                                "reason=change password"))));

    // An unconfirmed change without a record keeps its own text.
    LoadBridge(std::string("accept=") + kVpnUser + ":" + kRegistryPassword + "\n");
    r = ChangePassword();
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 0);
    EXPECT_EQ(r.szErrore, "Password Vpn non aggiornata.");
}

// No LoadBridge runs here, so the assertion checks the precondition before the change is tried.
TEST_F(VpnPasswordChangeTest, BridgeNotLoadedFailsWithCodeZeroAndSaysSo) {
    ASSERT_FALSE(IsVpnCiscoLoaded());
    const TRisultatoVrexWs r = ChangePassword();
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 0);
    EXPECT_EQ(r.Risultato, "0");
    EXPECT_EQ(r.szErrore, "Libreria VPN non caricata: impossibile cambiare la password Vpn.");
}

}  // namespace
}  // namespace corvano::test
