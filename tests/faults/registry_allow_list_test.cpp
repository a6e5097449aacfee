// The registry allow-list through the real gateway: addresses spelled to get
// past it (user-info, numeric host forms, dot segments, encodings) make no
// connection anywhere, and each search ends with -3 and the refusal's text.
#include <thread>

#include "common/value_helpers.h"
#include "tests/faults/fault_checks.h"
#include "tests/support/silent_listener.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

std::string PasswordChangeTo(const std::string& url) {
    return InFast("<Ricerca><DataRichiesta>" + FormatDdMmYyyy(Today()) +
                  "</DataRichiesta><Credenziali><Utente>demo</Utente><PasswordUtente>demo</PasswordUtente>"
                  "<UrlWebService>http://127.0.0.1:1/</UrlWebService><UrlWebServiceCambioPassword>" +
                  url +
                  "</UrlWebServiceCambioPassword></Credenziali><TipoRicerca tipo=\"\"/><CambioPassword>"
                  "<nuovaPassword>Nuova12345</nuovaPassword><confermaPassword>Nuova12345</confermaPassword>"
                  "</CambioPassword></Ricerca>");
}

TEST(RegistryAllowList, HostileSpellingsReachNoHostAndEndWithTheRefusal) {
    // The allowed registry (127.0.0.1:A, also as [::1]:A) and a host outside
    // the list (127.0.0.2:B) both record every connection and never answer.
    SilentListener allowed("127.0.0.1"), elsewhere("127.0.0.2");
    const std::string a = std::to_string(allowed.Port()), b = std::to_string(elsewhere.Port());
    GatewayInstallation gw;
    // AttesaMassimaRegistro=0: the allowed address never answers, and its
    // time-out ends the search at once.
    gw.WriteIni("[VREX]\nTempoControllo=20\nTimeoutConnessione=1\nTimeoutChiamata=1\nAttesaMassimaRegistro=0\n"
                "IndirizziRegistroAmmessi=http://127.0.0.1:" + a + "/Info-ws-sh/services/, http://[::1]:" + a + "\n");
    ASSERT_TRUE(gw.StartGateway({"/t:2"})) << gw.GatewayOutput();

    const std::string services = "/Info-ws-sh/services/";
    const std::vector<std::string> hostile{
        "http://127.0.0.1:" + a + ":@127.0.0.2:" + b + "/",
        "http://127.0.0.1:" + a + ":x@127.0.0.2:" + b + "/",
        "http://127.0.0.1:" + a + "@127.0.0.2:" + b + "/",
        "http://[::1]:" + a + ":@127.0.0.2:" + b + "/",
        "http://[::1]:" + a + "@127.0.0.2:" + b + "/",
        "http://127.0.0.1%3a" + a + "@127.0.0.2:" + b + "/",
        "http://127.0.0.1%3A" + a + "%40127.0.0.2:" + b + "/",
        "http://127.0.0.1:" + a + "%40127.0.0.2:" + b + "/",
        "http://127.0.0.1:" + a + "\\@127.0.0.2:" + b + "/",
        "http://127.0.0.1:" + a + services + "../admin/",
        "http://127.0.0.1:" + a + services + "%2e%2e/admin/",
        "http://127.0.0.1:" + a + services + "%2E%2E%2Fadmin/",
        "http://127.0.0.1:" + a + "/Info-ws-sh/services\\..\\admin/",
        "http://127.0.0.1:" + a + services + "%00/",
        "http://127%2e0.0.1:" + a + services,
        "http://127.0.0.1.:" + a + services,
        "http://2130706433:" + a + services,
        "http://0x7f.1:" + a + services,
        "http://0177.0.0.1:" + a + services,
        "http://127.1:" + a + services,
        "http://[::ffff:127.0.0.1]:" + a + services,
        "HTTP://127.0.0.2:" + b + services,
        "http://127.0.0.2.:" + b + services,
        "http://127.0.0.1 :" + a + services,
        "http://127.0.0.1:" + a + services + "x\t/",
        "http://b\xC3\xBC" "cher.example:" + a + services,
    };
    std::vector<std::pair<std::string, std::string>> sent;  // address, identifier
    for (const std::string& url : hostile) {
        for (const bool change : {false, true}) {
            const auto reply = gw.Call(0, change ? PasswordChangeTo(url) : PlateSearchTo(gw, "AA000AA", url));
            ASSERT_TRUE(reply && reply->status == 2) << url << (reply ? reply->text : " no reply");
            sent.emplace_back(url, reply->text);
        }
    }
    for (const auto& [url, id] : sent) {
        const std::string esito = CollectOnce(gw, id);
        EXPECT_EQ(esito.rfind("2|&lt;![CDATA[-3 - Indirizzo del registro non ammesso (", 0), 0u)
            << url << "\n" << esito;
    }
    EXPECT_EQ(elsewhere.Connections(), 0);
    EXPECT_EQ(allowed.Connections(), 0);

    // The allowed address itself is called, written plainly or in a harmless
    // variant: the list does not refuse everything.
    for (const std::string& url : {"http://127.0.0.1:" + a + services, "HTTP://127.0.0.1:0" + a + services + "x/"}) {
        const int before = allowed.Connections();
        const auto reply = gw.Call(0, PlateSearchTo(gw, "AA000AA", url));
        ASSERT_TRUE(reply && reply->status == 2);
        EXPECT_TRUE(allowed.WaitConnections(before + 1, 30s)) << url << "\n" << gw.DailyLog();
        EXPECT_EQ(CollectOnce(gw, reply->text).rfind("2|&lt;![CDATA[-2 - ", 0), 0u) << url;
    }
    EXPECT_EQ(elsewhere.Connections(), 0);
}

}  // namespace
}  // namespace corvano::test
