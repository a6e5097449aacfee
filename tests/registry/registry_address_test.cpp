// The allow-list of registry addresses compares addresses as libcurl reads
// them: every spelling that libcurl would send elsewhere than it seems to
// say is refused, and harmless variants of an allowed address are accepted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gateway/registry/registry_address.h"
#include "common/value_helpers.h"
#include "gateway/registry/registry_settings.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {
namespace {

using ::testing::HasSubstr;

const std::vector<std::string> kAllowedForTable{
    "https://ws.registro.example/Info-ws-sh/services/",
    "http://10.0.0.5:8080",
    "http://127.0.0.1:18601",
    "http://[::1]:18601/",
    "https://pwd.registro.example./cambio",
};

TEST(RegistryAddress, HarmlessSpellingsOfAnAllowedAddressAreAccepted) {
    const struct {
        const char* indirizzo;
        const char* url;  // what libcurl is handed
    } casi[] = {
        {"https://ws.registro.example/Info-ws-sh/services/dettaglioTargaProva/",
         "https://ws.registro.example/Info-ws-sh/services/dettaglioTargaProva/"},
        {"HTTPS://WS.Registro.EXAMPLE/Info-ws-sh/services/x/", "https://WS.Registro.EXAMPLE/Info-ws-sh/services/x/"},
        {"https://ws.registro.example:443/Info-ws-sh/services/x/",
         "https://ws.registro.example:443/Info-ws-sh/services/x/"},
        {"https://ws.registro.example./Info-ws-sh/services/x/", "https://ws.registro.example./Info-ws-sh/services/x/"},
        {"https://ws.registro.example/Info-ws-sh/services", "https://ws.registro.example/Info-ws-sh/services"},
        {"https://ws.registro.example/Info-ws-sh/altro/../services/./x/",
         "https://ws.registro.example/Info-ws-sh/services/x/"},
        {"https://ws.registro.example/Info%2Dws-sh/services/x/", "https://ws.registro.example/Info%2Dws-sh/services/x/"},
        {"https://ws.registro.example/Info-ws-sh/services/x/?wsdl", "https://ws.registro.example/Info-ws-sh/services/x/?wsdl"},
        {"http://10.0.0.5:8080/x/", "http://10.0.0.5:8080/x/"},
        {"http://10.0.0.5:8080", "http://10.0.0.5:8080/"},
        {"http://127.0.0.1:018601/", "http://127.0.0.1:18601/"},
        {"http://[0:0::1]:18601/x/", "http://[::1]:18601/x/"},
        {"https://pwd.registro.example/cambio/x/", "https://pwd.registro.example/cambio/x/"},
        // Paths compare without regard to case; an entry without a port admits any.
        {"https://ws.registro.example/info-ws-sh/SERVICES/x/", "https://ws.registro.example/info-ws-sh/SERVICES/x/"},
        {"https://ws.registro.example:8443/Info-ws-sh/services/", "https://ws.registro.example:8443/Info-ws-sh/services/"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.indirizzo);
        try {
            EXPECT_EQ(AllowedRegistryAddress(kAllowedForTable, c.indirizzo).Url(), c.url);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(RegistryAddress, HostileSpellingsAreRefused) {
    const struct {
        std::string indirizzo;
        const char* motivo;  // part of the refusal's text
    } casi[] = {
        // User-info: libcurl reads what comes before "@" as user and password.
        {"http://127.0.0.1:18601:@127.0.0.2:18609/", "credenziali"},
        {"http://127.0.0.1:18601:x@127.0.0.2:18609/", "credenziali"},
        {"http://127.0.0.1:18601@127.0.0.2:18609/", "credenziali"},
        {"http://[::1]:18601:@127.0.0.2:18609/", "credenziali"},
        {"http://:@127.0.0.1:18601/", "credenziali"},
        {"http://@127.0.0.1:18601/", "credenziali"},
        {"http://127.0.0.1%3a18601@127.0.0.2:18609/", "credenziali"},
        {"http://127.0.0.1%3A18601%40127.0.0.2:18609/", "non ammess"},
        {"http://127.0.0.1:18601%40127.0.0.2:18609/", "non leggibile"},
        // Hosts libcurl would read as another host.
        {"http://2130706433:18601/", "verrebbe letta come 127.0.0.1"},
        {"http://0x7f.1:18601/", "verrebbe letta come 127.0.0.1"},
        {"http://0177.0.0.1:18601/", "verrebbe letta come 127.0.0.1"},
        {"http://127.1:18601/", "verrebbe letta come 127.0.0.1"},
        {"http://0x7f.1.:18601/", "quattro numeri decimali"},
        {"http://127.0.0.1.:18601/", "quattro numeri decimali"},
        {"http://127%2e0.0.1:18601/", "forma non ammessa"},
        {"http://127.0.0%2e1:18601/", "forma non ammessa"},
        {"http://[::ffff:127.0.0.1]:18601/", "IndirizziRegistroAmmessi"},
        {"http://[fe80::1%25lo]:18601/", "IPv6"},
        {"https://ws.registro.ex\xE2\x80\x8B" "ample/Info-ws-sh/services/", "non ASCII"},
        {"https://ws.registro.ex\xD0\xB0mple/Info-ws-sh/services/", "non ASCII"},
        {"http://127\xE3\x80\x82" "0\xE3\x80\x82" "0\xE3\x80\x82" "1:18601/", "non ASCII"},
        {"https://xn--ws-registro-example/Info-ws-sh/services/", "IndirizziRegistroAmmessi"},
        // Paths that leave the allowed prefix.
        {"https://ws.registro.example/Info-ws-sh/services/../admin/", "IndirizziRegistroAmmessi"},
        {"https://ws.registro.example/Info-ws-sh/services/../../admin/", "IndirizziRegistroAmmessi"},
        {"https://ws.registro.example/Info-ws-sh/services/%2e%2e/admin/", "segmento"},
        {"https://ws.registro.example/Info-ws-sh/services/%2E./admin/", "segmento"},
        {"https://ws.registro.example/Info-ws-sh/services/.%2e/admin/", "segmento"},
        {"https://ws.registro.example/Info-ws-sh/services%2f..%2fadmin/", "segmento"},
        {"https://ws.registro.example/Info-ws-sh/services%5c..%5cadmin/", "segmento"},
        {"https://ws.registro.example/Info-ws-sh/services/%zz/", "sequenza %"},
        {"https://ws.registro.example/Info-ws-sh/servicesX/", "IndirizziRegistroAmmessi"},
        {"https://ws.registro.example/", "IndirizziRegistroAmmessi"},
        // Other hosts, ports and schemes.
        {"https://ws.registro.example.other.net/Info-ws-sh/services/", "IndirizziRegistroAmmessi"},
        {"http://10.0.0.5:8081/x/", "IndirizziRegistroAmmessi"},
        {"http://ws.registro.example/Info-ws-sh/services/", "IndirizziRegistroAmmessi"},
        {"http://10.0.0.5:80801/x/", "non leggibile"},
        {"http://10.0.0.5:8080.evil.example/x/", "non leggibile"},
        {"http://192.168.1.1/admin/", "IndirizziRegistroAmmessi"},
        {"ftp://10.0.0.5:8080/", "schema"},
        {"file:///etc/passwd", "schema"},
        {"ws.registro.example/Info-ws-sh/services/", "non leggibile"},
        {"http:/10.0.0.5:8080/x/", "forma"},
        // Characters no registry address holds.
        {"https://ws.registro.example\\@127.0.0.2/Info-ws-sh/services/", "barra rovesciata"},
        {"https://ws.registro.example/Info-ws-sh/services\\..\\..\\admin/", "barra rovesciata"},
        {"https://ws.registro.example/Info-ws-sh/services/%00/", "%00"},
        {"https://ws.registro.example/Info-ws-sh/services/x?%00", "%00"},
        {" https://ws.registro.example/Info-ws-sh/services/x/", "spazi"},
        {"https://ws.registro.example/Info-ws-sh/services/x/\n", "spazi"},
        {"https://ws.registro.example/Info-ws-sh/services/x/\t", "spazi"},
        {std::string("https://ws.registro.example/Info-ws-sh/services/x/\0", 51), "spazi"},
        {"https://ws.registro.example/Info-ws-sh/services/x/#y", "frammento"},
        {"", "vuoto"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.indirizzo);
        try {
            AllowedRegistryAddress(kAllowedForTable, c.indirizzo);
            ADD_FAILURE() << "accepted";
        } catch (const RegistryAddressRefused& e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith("Indirizzo del registro non ammesso ("));
            EXPECT_THAT(e.what(), HasSubstr(c.motivo));
            // The quoted address is printable, and a password in it is hidden.
            for (const char ch : std::string(e.what())) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << e.what();
            EXPECT_EQ(std::string(e.what()).find(":x@"), std::string::npos) << e.what();
        }
    }
}

// Lists written for the earlier rule, a text prefix compared without regard
// to case: every address that rule admitted is still admitted, unless it
// carries user-info, dot segments that leave the entry's path, or names
// another host; those stay refused.
TEST(RegistryAddress, EntriesWrittenAsTextPrefixesKeepAdmittingWhatTheyAdmitted) {
    const std::vector<std::string> voci{
        "https://ws.registro.example/Info-ws-sh",
        "HTTPS://PWD.REGISTRO.EXAMPLE/Cambio",
        "http://10.0.0.5",
        "http://127.0.0.1:18601",
    };
    const auto admittedBefore = [&](const std::string& indirizzo) {
        for (const std::string& voce : voci)
            if (AsciiLower(indirizzo).starts_with(AsciiLower(voce))) return true;
        return false;
    };
    const char* const ammessi[] = {
        "https://ws.registro.example/Info-ws-sh/services/dettaglioTargaProva/",
        "https://ws.registro.example/Info-ws-sh",
        "https://ws.registro.example/INFO-WS-SH/services/x/",
        "https://ws.registro.example/Info-ws-sh2/x",
        "https://ws.registro.example/Info-ws-shared/services/",
        "https://ws.registro.example/Info-ws-sh/services/x/?wsdl",
        "https://ws.registro.example/Info-ws-sh/a/./b/",
        "https://ws.registro.example/Info-ws-sh/a/../b/",
        "https://pwd.registro.example/cambio/",
        "https://pwd.registro.example/CambioPassword/x",
        "http://10.0.0.5/x/",
        "http://10.0.0.5:8080/x/",
        "http://10.0.0.5:80/",
        "http://127.0.0.1:18601/",
        "http://127.0.0.1:18601/qualsiasi/percorso?x=1",
    };
    for (const char* indirizzo : ammessi) {
        SCOPED_TRACE(indirizzo);
        ASSERT_TRUE(admittedBefore(indirizzo)) << "not a case of the earlier rule";
        try {
            AllowedRegistryAddress(voci, indirizzo);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    const struct {
        const char* indirizzo;
        const char* motivo;
    } rifiutati[] = {
        {"http://10.0.0.5.evil.example/", "IndirizziRegistroAmmessi"},
        {"http://10.0.0.50/", "IndirizziRegistroAmmessi"},
        {"http://10.0.0.5@127.0.0.2/", "credenziali"},
        {"http://10.0.0.5:8080@127.0.0.2/", "credenziali"},
        {"http://127.0.0.1:18601@127.0.0.2:18609/", "credenziali"},
        {"http://127.0.0.1:18601:@127.0.0.2:18609/", "credenziali"},
        {"https://ws.registro.example/Info-ws-sh/../admin/", "IndirizziRegistroAmmessi"},
        {"https://ws.registro.example/Info-ws-sh/../Info-ws-shX/", "IndirizziRegistroAmmessi"},
        {"https://ws.registro.example/Info-ws-sh/x/../../admin/", "IndirizziRegistroAmmessi"},
        {"https://ws.registro.example/Info-ws-sh/%2e%2e/admin/", "segmento"},
        {"https://ws.registro.example.other.net/Info-ws-sh", "IndirizziRegistroAmmessi"},
        {"http://127.0.0.1:1860/", "IndirizziRegistroAmmessi"},
    };
    for (const auto& c : rifiutati) {
        SCOPED_TRACE(c.indirizzo);
        try {
            AllowedRegistryAddress(voci, c.indirizzo);
            ADD_FAILURE() << "admitted";
        } catch (const RegistryAddressRefused& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.motivo));
        }
    }
    // An entry that names a port admits that port only.
    EXPECT_NO_THROW(AllowedRegistryAddress({"http://10.0.0.5:8080"}, "http://10.0.0.5:8080/x/"));
    EXPECT_THROW(AllowedRegistryAddress({"http://10.0.0.5:8080"}, "http://10.0.0.5/x/"), RegistryAddressRefused);
    EXPECT_THROW(AllowedRegistryAddress({"https://h.example:443/ws"}, "https://h.example:8443/ws"),
                 RegistryAddressRefused);
    // An entry ending in "/" admits whole segments only, as its text did.
    EXPECT_THROW(AllowedRegistryAddress({"https://h.example/ws/"}, "https://h.example/ws2/"), RegistryAddressRefused);
}

TEST(RegistryAddress, RulesHoldWithoutAList) {
    EXPECT_EQ(AllowedRegistryAddress({}, "http://anything.example/x/").Url(), "http://anything.example/x/");
    EXPECT_THROW(AllowedRegistryAddress({}, "http://user:pw@anything.example/"), RegistryAddressRefused);
    EXPECT_THROW(AllowedRegistryAddress({}, "http://0x7f.1/"), RegistryAddressRefused);
    EXPECT_THROW(AllowedRegistryAddress({}, "http://a\\b/"), RegistryAddressRefused);
}

TEST(RegistryAddress, AListEntryThatIsNotAnAddressFailsTheReadingNamingTheKey) {
    TempDir dir;
    const auto ini = dir / "VrexWsService.ini";
    for (const char* voce : {"ws.registro.example/Info-ws-sh/", "https://user:pw@ws.registro.example/",
                             "https://ws.registro.example/?x=1", "http://0x7f.1/"}) {
        SCOPED_TRACE(voce);
        WriteFile(ini, std::string("[VREX]\nIndirizziRegistroAmmessi=https://ok.example/, ") + voce + "\n");
        try {
            ReadRegistrySettings(ini);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("IndirizziRegistroAmmessi"));
            EXPECT_EQ(std::string(e.what()).find("pw@"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace corvano::test
