// Any client can send searches with a wrong registry password: the
// registry's refusal of them is that client's error, shown and counted
// apart, and never makes the gateway's health verdict say that the registry
// fails. A registry that answers with faults of its own still does. The real
// gateway and registry simulator, its /status and /metrics read over HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/faults/fault_checks.h"
#include "tests/support/raw_client.h"

namespace corvano::test::hostile_health {
namespace {

using namespace std::chrono_literals;

std::string HttpGet(uint16_t port, const std::string& path) {
    RawClient http(port);
    if (!http.Send("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n")) return "";
    std::string page;
    http.ClosedByPeer(10s, &page);
    return page;
}

// The verdict word of /status ("ok", "degraded", "failing").
std::string Verdict(uint16_t port) {
    const std::string page = HttpGet(port, "/status");
    const std::string key = "\"verdict\":\"";
    const std::size_t at = page.find(key);
    return at == std::string::npos ? "<none>" : page.substr(at + key.size(), page.find('"', at + key.size()) - at - key.size());
}

double Metric(uint16_t port, const std::string& sample) {
    const std::string page = HttpGet(port, "/metrics");
    const std::size_t at = page.find("\n" + sample + " ");
    return at == std::string::npos ? -1 : std::stod(page.substr(at + sample.size() + 2));
}

class HostileHealth : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& registry) {
        gw_.WriteIni("[VREX]\nTempoControllo=20\nStatusPort=" + std::to_string(statusPort_) + "\n");
        gw_.StartRegistry(registry);
        ASSERT_TRUE(gw_.StartGateway({"/t:1"})) << gw_.GatewayOutput();
    }
    // A search of `plate` with the registry password `password`; its Esito.
    std::string Search(const std::string& plate, const std::string& password) {
        std::string ricerca = gw_.PlateSearch(plate, false);
        const std::string from = "<PasswordUtente>demo</PasswordUtente>";
        ricerca.replace(ricerca.find(from), from.size(), "<PasswordUtente>" + password + "</PasswordUtente>");
        const auto reply = gw_.Call(0, InFast(ricerca));
        EXPECT_TRUE(reply && reply->status == 2);
        return reply ? CollectOnce(gw_, reply->text) : std::string();
    }

    uint16_t statusPort_ = FreeTcpPort();
    GatewayInstallation gw_;
};

TEST_F(HostileHealth, WrongPasswordsOfAClientDoNotMakeTheRegistryFailing) {
    Start({});
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Search("PW" + std::to_string(i), "sbagliata").substr(0, 2), "2|");
    EXPECT_NE(Verdict(statusPort_), "failing") << HttpGet(statusPort_, "/status");
    const std::string service = "dettaglioAutoveicoloComproprietariTrasferimentiRes";
    EXPECT_EQ(Metric(statusPort_, "corvano_registry_call_failures_total{service=\"" + service +
                                      "\",reason=\"client_error\"}"),
              10);
    EXPECT_EQ(Metric(statusPort_, "corvano_registry_call_failures_total{service=\"" + service + "\",reason=\"fault\"}"),
              0);
    // The well-meaning client with its right password is served as before.
    EXPECT_EQ(Search("PWOK", "demo").substr(0, 2), "1|");
}

TEST_F(HostileHealth, FaultsOfTheRegistryItselfStillMakeItFailing) {
    Start({"--fault", "* fault SOAP-ENV:Server Errore interno del servizio"});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Search("SRV" + std::to_string(i), "demo").substr(0, 2), "2|");
    EXPECT_EQ(Verdict(statusPort_), "failing") << HttpGet(statusPort_, "/status");
}

}  // namespace
}  // namespace corvano::test::hostile_health
