// Security: who may connect ("ClientAmmessi"), texts with SQL and XML
// metacharacters kept intact from the client to the database, the registry,
// the bridge and back, no password in the daily log, and the files that hold
// passwords readable by the service's user only.
#include <sys/stat.h>

#include <pugixml.hpp>
#include <sstream>
#include <thread>

#include "common/value_helpers.h"
#include "registry_sim.h"
#include "tests/faults/fault_checks.h"
#include "tests/support/wait_until.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// True when the service drops the connection without answering a TEST.
bool RefusesTest(uint16_t port) {
    FrameClient client;
    client.Connect("127.0.0.1", port, 5s);
    try {
        client.Send(4, 0, "");
        return !client.Receive(2s);
    } catch (const FrameClientError&) {
        return true;
    }
}

std::string LogsOf(const fs::path& dir, const std::string& prefix) {
    std::string all;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == ".log")
            all += ReadFile(e.path());
    return all;
}

TEST(Security, GatewayAcceptsOnlyTheListedClientsAndLogsTheOthers) {
    GatewayInstallation closed;
    closed.WriteIni("[VREX]\nTempoControllo=20\nClientAmmessi=10.9.8.7, 192.168.0.0/16\n");
    ASSERT_TRUE(closed.StartGateway()) << closed.GatewayOutput();
    EXPECT_TRUE(RefusesTest(closed.Port()));
    EXPECT_TRUE(WaitUntil([&] {
        return closed.DailyLog().find("Connessione rifiutata da 127.0.0.1 : indirizzo non autorizzato") !=
               std::string::npos;
    })) << closed.DailyLog();

    GatewayInstallation open;
    open.WriteIni("[VREX]\nTempoControllo=20\nClientAmmessi=10.9.8.7, 127.0.0.0/8\n");
    ASSERT_TRUE(open.StartGateway()) << open.GatewayOutput();
    EXPECT_TRUE(ServesTest(open));
    EXPECT_EQ(open.DailyLog().find("Connessione rifiutata"), std::string::npos);
}

TEST(Security, LunvekAcceptsOnlyTheListedClientsAndLogsTheOthers) {
    for (const bool listed : {false, true}) {
        TempDir dir;
        fs::copy_file(LUNVEK_PATH, dir / "Lunvek");
        WriteFile(dir / "Lunvek.ini", std::string("[LUNVEK]\nClientAmmessi=10.9.8.7") + (listed ? ",127.0.0.1" : "") +
                                          "\n");
        const uint16_t port = FreeTcpPort();
        ChildProcess lunvek;
        ASSERT_TRUE(lunvek.Start(dir / "Lunvek", {"/l:1", "/p:" + std::to_string(port)},
                                 {{"CORVANO_SETTINGS", (dir / "no-settings.ini").string()}}, dir / "lunvek.out"));
        bool up = false;
        for (int i = 0; i < 250 && !up; ++i) {
            try {
                FrameClient probe;
                probe.Connect("127.0.0.1", port, 200ms);
                up = true;
            } catch (const FrameClientError&) {
                std::this_thread::sleep_for(20ms);
            }
        }
        ASSERT_TRUE(up) << ReadFile(dir / "lunvek.out");
        if (listed) {
            FrameClient client;
            client.Connect("127.0.0.1", port, 5s);
            client.Send(0, 0, "");
            const auto reply = client.Receive(2s);
            EXPECT_TRUE(reply.has_value()) << "a listed client is refused";
        } else {
            EXPECT_TRUE(RefusesTest(port));
            std::this_thread::sleep_for(100ms);
            EXPECT_NE(LogsOf(dir.path(), "Lunvek").find("Connessione rifiutata da 127.0.0.1 : indirizzo non autorizzato"),
                      std::string::npos);
        }
        lunvek.Stop();
    }
}

struct Field {
    const char* path;  // element path from Ricerca; "@name" for an attribute
};

// Every text a client sends and the gateway keeps as sent. Not here: the
// values that steer the search (TipoRicerca and Targa kinds, the registry
// address), the flags and dates (stored as such), the identifier, state and
// check value the gateway sets itself, and the new passwords of a password
// change, which are emptied once it ran.
const Field kFields[] = {
    {"Credenziali/Utente"}, {"Credenziali/PasswordUtente"}, {"Credenziali/UtenteCisco"},
    {"Credenziali/PasswordCisco"}, {"Credenziali/NomeConnessione"}, {"Credenziali/UrlWebServiceCambioPassword"},
    {"Targa@numero"}, {"AnagraficaFisica@Cognome"}, {"AnagraficaFisica@Nome"},
    {"AnagraficaFisica@ComuneNascita"}, {"AnagraficaFisica@SiglaProvinciaNascita"},
    {"AnagraficaFisica@SiglaStatoEsteroNascita"}, {"AnagraficaGiuridica@Denominazione"},
    {"AnagraficaGiuridica@OrigineSede"}, {"AnagraficaGiuridica@ComuneSede"},
    {"AnagraficaGiuridica@SiglaProvinciaSede"}, {"AnagraficaGiuridica@CodiceSinonimia"},
    {"AnagraficaGiuridica@ProgressivoSinonimia"}, {"Telaio@numero"}, {"Telaio@tipo"}, {"TipoInfrazioneEstero"},
    {"GoogleTranslateApiKey"},
};

// One value per field: SQL and XML metacharacters, an entity written out
// (which must come back as the same five characters, not as "<"), and the
// end of a CDATA section; prefixed by the field's place in the table so that
// swapped fields show too. At most 50 characters, the narrowest column.
std::string Hostile(const std::string& field) {
    std::size_t index = 0;
    while (index < std::size(kFields) && field != kFields[index].path) ++index;
    EXPECT_LT(index, std::size(kFields)) << field << " is not in the table";
    return "f" + std::to_string(index) + "'\";--/*x*/<a>&amp;]]>&lt;%_";
}

// The node of `path` under `ricerca`, created when `create`.
pugi::xml_node Locate(pugi::xml_node ricerca, const std::string& path, std::string& attribute, bool create) {
    const auto at = path.find('@');
    attribute = at == std::string::npos ? "" : path.substr(at + 1);
    std::istringstream parts(path.substr(0, at));
    pugi::xml_node node = ricerca;
    for (std::string part; std::getline(parts, part, '/');) {
        pugi::xml_node child = node.child(part.c_str());
        if (!child && create) child = node.append_child(part.c_str());
        node = child;
    }
    return node;
}

std::string Value(pugi::xml_node ricerca, const std::string& path) {
    std::string attribute;
    const pugi::xml_node node = Locate(ricerca, path, attribute, false);
    return attribute.empty() ? node.text().get() : node.attribute(attribute.c_str()).value();
}

void ExpectIntact(const std::string& reply, const std::string& where) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(reply.c_str())) << where << ": " << reply;
    const pugi::xml_node ricerca = doc.child("Ricerche").child("Fast").child("Ricerca");
    ASSERT_TRUE(ricerca) << where << ": " << reply;
    for (const Field& f : kFields) EXPECT_EQ(Value(ricerca, f.path), Hostile(f.path)) << where << ": " << f.path;
}

TEST(Security, SqlAndXmlMetacharactersAreStoredAndSentIntact) {
    sim::RegistrySimOptions options;
    options.httpPort = 0;
    options.responsesDir = REGISTRY_RESPONSES;
    sim::RegistrySim registry(options);
    registry.Start();

    GatewayInstallation gw;
    const std::string vpnUser = Hostile("Credenziali/UtenteCisco"), vpnPassword = Hostile("Credenziali/PasswordCisco");
    gw.SimConfig("accept=" + vpnUser + ":" + vpnPassword + "\n");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();

    // Two copies of one search: one collected at once, one after a restart,
    // that is as read back from the database.
    pugi::xml_document doc;
    pugi::xml_node fast = doc.append_child("Ricerche").append_child("Fast");
    pugi::xml_node ricerca = fast.append_child("Ricerca");
    ricerca.append_child("DataRichiesta").text() = FormatDdMmYyyy(Today()).c_str();
    ricerca.append_child("TipoRicerca").append_attribute("tipo") = "T";
    ricerca.append_child("Targa").append_attribute("tipo") = "A";
    for (const Field& f : kFields) {
        std::string attribute;
        pugi::xml_node node = Locate(ricerca, f.path, attribute, true);
        if (attribute.empty())
            node.text() = Hostile(f.path).c_str();
        else
            node.append_attribute(attribute.c_str()) = Hostile(f.path).c_str();
    }
    ricerca.child("Credenziali").append_child("UrlWebService").text() =
        ("http://127.0.0.1:" + std::to_string(registry.HttpPort()) + "/").c_str();
    fast.append_copy(ricerca);
    std::ostringstream text;
    doc.save(text, "", pugi::format_raw | pugi::format_no_declaration);

    const auto sent = gw.Call(0, text.str());
    ASSERT_TRUE(sent && sent->status == 2 && sent->text.size() == 38) << (sent ? sent->text : "no reply");
    const std::string id = sent->text;
    ASSERT_EQ(gw.WaitDone(id), 2) << gw.DailyLog();
    const auto first = gw.Call(2, id);
    ASSERT_TRUE(first && first->status == 2);
    ExpectIntact(first->text, "GET");
    EXPECT_EQ(EsitoOf(first->text).substr(0, 2), "1|") << first->text;

    ASSERT_EQ(gw.WaitDone(id), 2);
    ASSERT_TRUE(gw.Gateway().Stop());
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const auto second = gw.Call(2, id);
    ASSERT_TRUE(second && second->status == 2);
    ExpectIntact(second->text, "GET after a restart");

    // What went out: to the registry (as its XML reader sees it) and to the bridge (byte for byte).
    const auto requests = registry.Requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.user, Hostile("Credenziali/Utente"));
        EXPECT_EQ(request.password, Hostile("Credenziali/PasswordUtente"));
        EXPECT_EQ(request.plate, Hostile("Targa@numero"));
    }
    EXPECT_NE(ReadFile(gw.Dir() / "trace.log").find("\tuser=" + vpnUser + "\tpwd=" + vpnPassword + "\t"),
              std::string::npos)
        << ReadFile(gw.Dir() / "trace.log");
}

TEST(Security, NoPasswordReachesTheDailyLog) {
    GatewayInstallation gw;
    gw.SimConfig("accept=vpnuser:PwVpn5512\nconfirm_password_change=1\n");
    gw.StartRegistry({"--account", "utente.segreto:PwRegistro7781"});
    ASSERT_TRUE(gw.StartGateway({"/t:2"})) << gw.GatewayOutput();
    const std::string url = "http://127.0.0.1:" + std::to_string(gw.RegistryPort()) + "/";
    auto search = [&](const std::string& registryPassword, const std::string& vpnPassword, const std::string& what) {
        return "<Ricerca><DataRichiesta>" + FormatDdMmYyyy(Today()) +
               "</DataRichiesta><Credenziali><Utente>utente.segreto</Utente><PasswordUtente>" + registryPassword +
               "</PasswordUtente><UtenteCisco>vpnuser</UtenteCisco><PasswordCisco>" + vpnPassword +
               "</PasswordCisco><NomeConnessione>vpn.host</NomeConnessione><UrlWebService>" + url +
               "</UrlWebService><UrlWebServiceCambioPassword>" + url + "</UrlWebServiceCambioPassword></Credenziali>" +
               what + "</Ricerca>";
    };
    const std::string plate = "<TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"PW1\"/>";
    const std::vector<std::string> passwords{"PwRegistro7781", "PwVpn5512",   "PwSbagliata9034",
                                             "PwVpnErrata3321", "PwNuova4410", "PwNuovaVpn6620"};
    const std::vector<std::string> documents{
        search("PwRegistro7781", "PwVpn5512", plate),        // goes through
        search("PwSbagliata9034", "PwVpn5512", plate),       // refused by the registry
        search("PwRegistro7781", "PwVpnErrata3321", plate),  // refused by the VPN
        search("PwRegistro7781", "PwVpn5512",
               "<TipoRicerca tipo=\"\"/><CambioPassword><nuovaPassword>PwNuova4410</nuovaPassword>"
               "<confermaPassword>PwNuova4410</confermaPassword></CambioPassword>"),
        search("PwRegistro7781", "PwVpn5512",
               "<TipoRicerca tipo=\"\"/><CambioPasswordVpn><nuovaPasswordVpn>PwNuovaVpn6620</nuovaPasswordVpn>"
               "<confermaPasswordVpn>PwNuovaVpn6620</confermaPasswordVpn></CambioPasswordVpn>"),
    };
    std::vector<std::string> ids;
    for (const std::string& d : documents) {
        const auto sent = gw.Call(0, "<Ricerche><Slow>" + d + "</Slow></Ricerche>");
        ASSERT_TRUE(sent && sent->status == 2);
        ids.push_back(sent->text);
    }
    for (const std::string& id : ids) {
        ASSERT_EQ(gw.WaitDone(id, 30s), 2) << gw.DailyLog();
        EXPECT_EQ(gw.Call(2, id)->status, 2);
    }
    ASSERT_TRUE(gw.Gateway().Stop());
    const std::string log = gw.DailyLog();
    ASSERT_NE(log.find("T E R M I N A T E D"), std::string::npos);
    for (const std::string& p : passwords) EXPECT_EQ(log.find(p), std::string::npos) << p << " is in the daily log";
    const std::string errors = ReadFile(gw.Dir() / "errori.log");
    for (const std::string& p : passwords) EXPECT_EQ(errors.find(p), std::string::npos) << p << " is in errori.log";

    // The files that hold passwords are the service user's only.
    for (const char* name : {"request.xml", "richieste.fdb"}) {
        struct stat st{};
        ASSERT_EQ(::stat((gw.Dir() / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

}  // namespace
}  // namespace corvano::test
