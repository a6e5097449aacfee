// "ProxySettings.xml": read for every request object and applied to the transport.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/xml_escaping.h"
#include "gateway/registry/proxy_settings.h"
#include "gateway/registry/ws_security_header.h"
#include "tests/registry/registry_fixture.h"

namespace corvano::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class ProxyTest : public RegistryTest {
protected:
    void WriteProxyFile(const std::string& server, const std::string& bypass = "") {
        WriteFile(dir_.path() / "ProxySettings.xml",
                  "<?xml version=\"1.0\"?>\n<proxySettings><proxyServer>" + server +
                      "</proxyServer><proxyByPass>" + EscapeXml(bypass) + "</proxyByPass></proxySettings>\n");
    }
    // A second simulator acting as the HTTP proxy (it answers absolute-form requests itself).
    std::unique_ptr<sim::RegistrySim> StartProxy() {
        auto proxy = std::make_unique<sim::RegistrySim>(SimOptions());
        proxy->Start();
        return proxy;
    }
    TRisultatoVrexWs RunSearch(const std::string& base) {
        auto richiesta = MakeRequest();
        richiesta->UrlWebService = base;
        TRisultatoVrexWs r;
        richiesta->RicercaAutoveicolo("A", "AB123CD", r, "");
        return r;
    }
    static constexpr const char* kBaseRemota = "http://registro.example.invalid/Info-ws-sh/services/";
};

TEST_F(ProxyTest, WithoutTheFileTheCallGoesDirect) {
    EXPECT_TRUE(RunSearch(Base()).Successo);
    EXPECT_EQ(sim_->Requests().size(), 1u);
}

TEST_F(ProxyTest, EmptyOrMissingProxyServerMeansNoProxy) {
    for (const std::string& content :
         {std::string("<proxySettings><proxyServer></proxyServer><proxyByPass>x</proxyByPass></proxySettings>"),
          std::string("<proxySettings/>")}) {
        SCOPED_TRACE(content);
        WriteFile(dir_.path() / "ProxySettings.xml", content);
        EXPECT_TRUE(RunSearch(Base()).Successo);
    }
}

TEST_F(ProxyTest, TheNamedProxyCarriesTheCallAndAnEditTakesEffectAtTheNextCall) {
    auto primo = StartProxy();
    auto secondo = StartProxy();
    WriteProxyFile("127.0.0.1:" + std::to_string(primo->HttpPort()));
    const TRisultatoVrexWs r = RunSearch(kBaseRemota);
    EXPECT_TRUE(r.Successo) << r.szErrore;
    ASSERT_EQ(primo->Requests().size(), 1u);
    EXPECT_THAT(primo->Requests()[0].target, StartsWith("http://registro.example.invalid/Info-ws-sh/services/"));

    WriteProxyFile("http=127.0.0.1:" + std::to_string(secondo->HttpPort()) + ";https=127.0.0.1:1");
    EXPECT_TRUE(RunSearch(kBaseRemota).Successo);
    EXPECT_EQ(primo->Requests().size(), 1u);
    EXPECT_EQ(secondo->Requests().size(), 1u);
    primo->Stop();
    secondo->Stop();
}

TEST_F(ProxyTest, TheProxyIsAskedForTheAddressThatWasChecked) {
    auto proxy = StartProxy();
    WriteProxyFile("127.0.0.1:" + std::to_string(proxy->HttpPort()));
    WriteRegistryIni("[VREX]\nIndirizziRegistroAmmessi=http://registro.example.invalid/Info-ws-sh/services/\n");
    // A harmless spelling of an allowed address: the proxy gets it as libcurl
    // normalised it, the very address the list admitted.
    EXPECT_TRUE(RunSearch("HTTP://Registro.Example.Invalid:80/Info-ws-sh/altro/../services/./").Successo);
    ASSERT_EQ(proxy->Requests().size(), 1u);
    EXPECT_THAT(proxy->Requests()[0].target,
                StartsWith("http://Registro.Example.Invalid/Info-ws-sh/services/dettaglioAutoveicolo"));
    // A spelling that names another host through user-info reaches no one, proxy included.
    for (const char* base : {"http://registro.example.invalid:80:@127.0.0.2/Info-ws-sh/services/",
                             "http://registro.example.invalid@127.0.0.2/Info-ws-sh/services/"}) {
        const TRisultatoVrexWs r = RunSearch(base);
        EXPECT_EQ(r.CodiceErrore, -3) << base;
        EXPECT_THAT(r.szErrore, StartsWith("Indirizzo del registro non ammesso (")) << base;
    }
    EXPECT_EQ(proxy->Requests().size(), 1u);
    EXPECT_TRUE(sim_->Requests().empty());
    proxy->Stop();
}

TEST_F(ProxyTest, TheDocumentElementIsBoundWhateverItsName) {
    // Another letter case (or another name) of the root: its children are read all the same.
    auto proxy = StartProxy();
    for (const char* radice : {"ProxySettings", "PROXYSETTINGS", "impostazioni"}) {
        SCOPED_TRACE(radice);
        WriteFile(dir_.path() / "ProxySettings.xml", std::string("<") + radice + "><proxyServer>127.0.0.1:" +
                                                         std::to_string(proxy->HttpPort()) + "</proxyServer></" +
                                                         radice + ">");
        const size_t prima = proxy->Requests().size();
        const TRisultatoVrexWs r = RunSearch(kBaseRemota);
        EXPECT_TRUE(r.Successo) << r.szErrore;
        EXPECT_EQ(proxy->Requests().size(), prima + 1);
    }
}

TEST_F(ProxyTest, BypassedHostsAreReachedDirectly) {
    // The proxy named does not exist: only a bypassed host can be reached.
    for (const char* bypass : {"127.0.0.*", "*.intranet.local; 127.0.0.1", "<local>,127.0.0.1"}) {
        SCOPED_TRACE(bypass);
        WriteProxyFile("127.0.0.1:1", bypass);
        EXPECT_TRUE(RunSearch(Base()).Successo);
    }
    WriteProxyFile("127.0.0.1:1", "<local>;*.intranet.local");
    const TRisultatoVrexWs r = RunSearch(Base());
    EXPECT_EQ(r.CodiceErrore, kTransportFailureCode);
}

TEST_F(ProxyTest, AFileThatIsNotXmlFailsTheAttempt) {
    for (const std::string& content : {std::string(), std::string("<proxySettings><proxyServer>x</proxySettings>")}) {
        SCOPED_TRACE(content);
        WriteFile(dir_.path() / "ProxySettings.xml", content);
        try {
            TVrexWsRequest richiesta(false);
            ADD_FAILURE() << "the request object was built";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("ProxySettings.xml"));
        }
    }
    // Nothing is cached: a good file works again at once.
    std::filesystem::remove(dir_.path() / "ProxySettings.xml");
    EXPECT_TRUE(RunSearch(Base()).Successo);
}

TEST(ProxyTranslation, BypassListBecomesLibcurlsNoProxyList) {
    struct CaseRow {
        const char* bypass;
        const char* host;
        const char* atteso;
    };
    const CaseRow casi[] = {
        {"", "registro.it", ""},
        {"a.it;b.it c.it,d.it", "registro.it", "a.it,b.it,c.it,d.it"},
        {"<local>", "registro", "registro"},
        {"<LOCAL>", "registro.it", ""},
        {"*.registro.it;10.*", "ws.registro.it", "ws.registro.it"},
        {"*.registro.it;10.*", "10.1.2.3", "10.1.2.3"},
        {"*.registro.it;10.*", "altro.it", ""},
        {"a.it;<local>;a.it", "srv", "a.it,srv"},
    };
    for (const CaseRow& caso : casi) {
        SCOPED_TRACE(caso.bypass);
        EXPECT_EQ(NoProxyPerHost(caso.bypass, caso.host), caso.atteso);
    }
}

TEST(ProxyTranslation, ProxyServerForms) {
    EXPECT_EQ(ProxyPerSchema("", "https"), "");
    EXPECT_EQ(ProxyPerSchema("proxy:8080", "https"), "http://proxy:8080");
    EXPECT_EQ(ProxyPerSchema("http://proxy:8080", "http"), "http://proxy:8080");
    EXPECT_EQ(ProxyPerSchema("http=p1:80;https=p2:443", "https"), "http://p2:443");
    EXPECT_EQ(ProxyPerSchema("http=p1:80;https=p2:443", "http"), "http://p1:80");
    EXPECT_EQ(ProxyPerSchema("ftp=p3:21 p4:3128", "https"), "http://p4:3128");
}

}  // namespace
}  // namespace corvano::test
