// The C interface against the real gateway and registry-sim: searches built
// field by field, the wait, and each outcome CHECK and GET can give.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/include/corvano_client.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/support/free_port.h"
#include "tests/vpnlink/lunvek_process.h"

namespace corvano {
namespace {

using namespace std::chrono_literals;

class ClientGatewayTest : public ::testing::Test {
protected:
    // registryArgs go to the registry-sim, for example fault rules. bridge is the simulator
    // configuration. The last argument of corvano_open is the wait for a reply: ClientLunvek's 300
    // makes corvano_test end with CORVANO_ETIMEOUT.
    void Start(const std::vector<std::string>& registryArgs = {}, const std::string& bridge = "accept=vpnuser:vpnpw\n") {
        gateway_.SimConfig(bridge);
        gateway_.StartRegistry(registryArgs);
        ASSERT_TRUE(gateway_.StartGateway()) << gateway_.GatewayOutput();
        ASSERT_EQ(corvano_open("127.0.0.1", gateway_.Port(), 5000, 20000, &client_), CORVANO_OK)
            << corvano_errmsg(client_);
        // The same registry-sim address serves both the searches and the password change.
        const std::string url = "http://127.0.0.1:" + std::to_string(gateway_.RegistryPort()) + "/";
        for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
                 {"Utente", "demo"}, {"PasswordUtente", "demo"}, {"UrlWebService", url}, {"UrlWebServiceCambioPassword", url}})
            ASSERT_EQ(corvano_set_credential(client_, name, value.c_str()), CORVANO_OK);
    }
    // Closes the client that Start opened, after every test of the fixture.
    void TearDown() override { corvano_close(client_); }

    // Sends one search; its identifier.
    std::string SendOne(int kind, std::vector<const char*> fields, int list = CORVANO_FAST) {
        corvano_request* request = nullptr;
        EXPECT_EQ(corvano_request_new(&request), CORVANO_OK);
        fields.push_back(nullptr);
        EXPECT_EQ(corvano_request_add(request, list, kind, fields.data()), CORVANO_OK) << corvano_request_errmsg(request);
        const char* id = nullptr;
        EXPECT_EQ(corvano_send_request(client_, request, &id), CORVANO_OK) << corvano_errmsg(client_);
        // The request is freed as soon as it is sent. The id is copied into the returned string,
        // and a missing id gives "".
        corvano_request_free(request);
        return id != nullptr ? id : "";
    }

    test::GatewayInstallation gateway_;
    corvano_client* client_ = nullptr;
};

TEST_F(ClientGatewayTest, BuiltSearchIsCollectedWithItsFieldsAndDocument) {
    Start();
    EXPECT_EQ(corvano_test(client_), CORVANO_OK) << corvano_errmsg(client_);
    const std::string id = SendOne(CORVANO_CAR, {"Targa.numero", "AB123CD", "Pdf", "false"});
    // 38 is the length of a braced GUID: 32 hex digits, 4 hyphens and 2 braces. This is the same
    // form as the id checked further down.
    ASSERT_EQ(id.size(), 38u);
    int outcome = 0;
    corvano_result* result = nullptr;
    // The fifth argument is the deadline in milliseconds. RunningWithdrawnAndFailedOutcomes shows
    // that 100 ends in CORVANO_EDEADLINE.
    ASSERT_EQ(corvano_wait_next(client_, id.c_str(), 20, 60000, &outcome, &result), CORVANO_OK) << corvano_errmsg(client_);
    ASSERT_EQ(outcome, CORVANO_READY);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(corvano_result_id(result), id.c_str());
    EXPECT_STREQ(corvano_result_list(result), "Fast");
    EXPECT_STREQ(corvano_result_state(result), "1");
    EXPECT_STREQ(corvano_result_kind(result), "T");
    EXPECT_STREQ(corvano_result_field(result, "Targa.numero"), "AB123CD");
    // Targa.tipo was never sent but comes back as "A", and Credenziali.Utente comes from the
    // credential set in Start.
    EXPECT_STREQ(corvano_result_field(result, "Targa.tipo"), "A");
    EXPECT_STREQ(corvano_result_field(result, "Credenziali.Utente"), "demo");
    EXPECT_EQ(corvano_result_esito_state(result), 1) << corvano_result_esito_text(result);
    const std::string doc = corvano_result_document(result);
    // Another starts-with test: the document must begin with the XML declaration followed straight
    // away by the response element.
    EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                        "<dettaglioAutoveicoloComproprietariTrasferimentiResResponse",
                        0),
              0u)
        << doc;
    EXPECT_NE(std::string(corvano_result_xml(result)).find("numero=\"AB123CD\""), std::string::npos);
    corvano_result_free(result);
    // All collected: the next wait says so at once.
    ASSERT_EQ(corvano_wait_next(client_, id.c_str(), 20, 60000, &outcome, &result), CORVANO_OK);
    EXPECT_EQ(outcome, CORVANO_COLLECTED);
    EXPECT_EQ(result, nullptr);
    // An id that was never sent gives CORVANO_UNKNOWN, not an error code.
    ASSERT_EQ(corvano_check(client_, "{00000000-0000-0000-0000-000000000000}", &outcome), CORVANO_OK);
    EXPECT_EQ(outcome, CORVANO_UNKNOWN);
}

TEST_F(ClientGatewayTest, RunningWithdrawnAndFailedOutcomes) {
    // The registry answers after a while: the first search keeps the worker
    // busy while the second is withdrawn.
    Start({"--fault", "plate=SLOW1 delay 1500"});
    const std::string busy = SendOne(CORVANO_CAR, {"Targa.numero", "SLOW1"});
    const std::string later = SendOne(CORVANO_MOTORCYCLE, {"Targa.numero", "LATER1"}, CORVANO_SLOW);
    int outcome = 0;
    ASSERT_EQ(corvano_check(client_, later.c_str(), &outcome), CORVANO_OK);
    EXPECT_EQ(outcome, CORVANO_RUNNING);
    ASSERT_EQ(corvano_delete(client_, later.c_str()), CORVANO_OK) << corvano_errmsg(client_);
    ASSERT_EQ(corvano_check(client_, later.c_str(), &outcome), CORVANO_OK);
    EXPECT_EQ(outcome, CORVANO_WITHDRAWN);
    corvano_result* result = nullptr;
    ASSERT_EQ(corvano_get(client_, later.c_str(), &outcome, &result), CORVANO_OK);
    EXPECT_EQ(outcome, CORVANO_WITHDRAWN);
    EXPECT_EQ(result, nullptr);
    // A wait shorter than the registry's delay ends at its deadline.
    EXPECT_EQ(corvano_wait_next(client_, busy.c_str(), 20, 100, &outcome, &result), CORVANO_EDEADLINE);

    // A search the gateway cannot carry out fails with code and message.
    const std::string empty = SendOne(CORVANO_CHASSIS, {"Telaio.tipo", "Z", "Telaio.numero", "VIN1"});
    // Once the delay has passed, the busy search completes normally. Only then is the chassis
    // search waited for.
    ASSERT_EQ(corvano_wait_next(client_, busy.c_str(), 20, 60000, &outcome, &result), CORVANO_OK);
    ASSERT_EQ(outcome, CORVANO_READY);
    corvano_result_free(result);
    ASSERT_EQ(corvano_wait_next(client_, empty.c_str(), 20, 60000, &outcome, &result), CORVANO_OK);
    ASSERT_EQ(outcome, CORVANO_READY);
    // This search is READY but with an esito state of 2 and an empty document. The failure is
    // reported through the result, not through the call's return code.
    EXPECT_EQ(corvano_result_esito_state(result), 2) << corvano_result_esito_text(result);
    EXPECT_STREQ(corvano_result_document(result), "");
    corvano_result_free(result);
}

TEST_F(ClientGatewayTest, ARefusedVpnLoginDropsTheUsersOtherSearches) {
    // The bridge refuses vpnuser and delays connects by 500 ms. The VPN credentials are set after
    // Start, so only searches sent afterwards carry them.
    Start({}, "refuse=vpnuser\nconnect_delay_ms=500\n");
    corvano_set_credential(client_, "UtenteCisco", "vpnuser");
    corvano_set_credential(client_, "PasswordCisco", "vpnpw");
    corvano_set_credential(client_, "NomeConnessione", "vpn.host");
    const std::string first = SendOne(CORVANO_CAR, {"Targa.numero", "REF1"});
    const std::string second = SendOne(CORVANO_CAR, {"Targa.numero", "REF2"}, CORVANO_SLOW);
    int outcome = 0;
    corvano_result* result = nullptr;
    ASSERT_EQ(corvano_wait_next(client_, first.c_str(), 20, 60000, &outcome, &result), CORVANO_OK);
    ASSERT_EQ(outcome, CORVANO_READY);
    // The first search gets the refusal as error code 7 and this message. The user's other search,
    // queued in the Slow list, is then reported as CORVANO_DROPPED.
    EXPECT_EQ(corvano_result_error_code(result), 7);
    EXPECT_STREQ(corvano_result_error_message(result), "Autenthication Failed");
    corvano_result_free(result);
    ASSERT_EQ(corvano_wait_next(client_, second.c_str(), 20, 60000, &outcome, &result), CORVANO_OK);
    EXPECT_EQ(outcome, CORVANO_DROPPED);
}

TEST_F(ClientGatewayTest, SendRefusalsAreTold) {
    Start();
    const char* id = nullptr;
    // A document cut short gets no reply. A plate of 101 characters is rejected, with a message
    // that names the field.
    EXPECT_EQ(corvano_send_document(client_, "<Ricerche><Fast>", &id), CORVANO_ENOREPLY) << corvano_errmsg(client_);
    const std::string tooLong(101, 'X');
    const std::string doc = "<Ricerche><Fast><Ricerca><DataRichiesta>31/12/2099</DataRichiesta><TipoRicerca tipo=\"T\"/>"
                            "<Targa tipo=\"A\" numero=\"" + tooLong + "\"/></Ricerca></Fast></Ricerche>";
    EXPECT_EQ(corvano_send_document(client_, doc.c_str(), &id), CORVANO_EREJECTED);
    EXPECT_NE(std::string(corvano_errmsg(client_)).find("numero"), std::string::npos) << corvano_errmsg(client_);
    // An empty document is accepted and gives an empty id. The final corvano_test shows that the
    // connection still works after the refusals.
    EXPECT_EQ(corvano_send_document(client_, "<Ricerche/>", &id), CORVANO_OK) << corvano_errmsg(client_);
    EXPECT_STREQ(id, "");
    EXPECT_EQ(corvano_test(client_), CORVANO_OK);
}

// Lunvek's commands through the library, against the real Lunvek and the
// bridge simulator: a refused login with its status text, a connect that
// comes up, and a STOP for each CONNECT.
TEST(ClientLunvek, TestConnectAndStopAgainstTheService) {
    test::LunvekInstallation lunvek;
    lunvek.SimConfig("accept=mario:pw\n");
    const uint16_t port = test::FreeTcpPort();
    ASSERT_TRUE(lunvek.Start({"/p:" + std::to_string(port)}, port)) << lunvek.Output();
    corvano_client* c = nullptr;
    ASSERT_EQ(corvano_open("127.0.0.1", port, 5000, 20000, &c), CORVANO_OK) << corvano_errmsg(c);
    EXPECT_EQ(corvano_vpn_test(c), CORVANO_OK) << corvano_errmsg(c);
    int status = 0;
    const char* text = nullptr;
    // A wrong password still makes the call return CORVANO_OK. The failure shows up in status,
    // with non-empty text.
    ASSERT_EQ(corvano_vpn_connect(c, "mario", "wrong", 0, &status, &text), CORVANO_OK) << corvano_errmsg(c);
    EXPECT_EQ(status, CORVANO_VPN_FAILED);
    EXPECT_STRNE(text, "");
    EXPECT_EQ(corvano_vpn_stop(c), CORVANO_OK) << corvano_errmsg(c);
    ASSERT_EQ(corvano_vpn_connect(c, "mario", "pw", 0, &status, &text), CORVANO_OK) << corvano_errmsg(c);
    EXPECT_EQ(status, CORVANO_VPN_UP) << text;
    EXPECT_STREQ(text, "");
    EXPECT_EQ(corvano_vpn_stop(c), CORVANO_OK) << corvano_errmsg(c);
    // The gateway's TEST means nothing to Lunvek: no reply, a time-out.
    corvano_client* short_wait = nullptr;
    // This client waits only 300 ms for a reply, so the gateway's TEST, which Lunvek does not
    // answer, ends in CORVANO_ETIMEOUT.
    ASSERT_EQ(corvano_open("127.0.0.1", port, 5000, 300, &short_wait), CORVANO_OK);
    EXPECT_EQ(corvano_test(short_wait), CORVANO_ETIMEOUT);
    corvano_close(short_wait);
    corvano_close(c);
}

}  // namespace
}  // namespace corvano
