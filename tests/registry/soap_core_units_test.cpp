// The pieces of the call core that need no server: the WS-Security head,
// fault reading, the service table, the ini settings and CreaRichiestaWs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "gateway/contracts/type_registry.h"
#include "gateway/registry/registry_settings.h"
#include "gateway/registry/service_addresses.h"
#include "gateway/registry/soap_fault.h"
#include "gateway/registry/vrex_ws_request.h"
#include "gateway/registry/ws_security_header.h"
#include "platform/executable_dir.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {
namespace {

using ::testing::HasSubstr;

// Tests the parts of the registry call core that run without a server: building and swapping the
// WS-Security header, reading SOAP fault codes and fault strings, checking the operation table
// against the contract tables, reading the ini settings and copying search input into a request.
// Each test builds its input in memory or in a TempDir, calls one function and compares the result
// with literal values. The settings and request tests write files into the temporary directory.
// The request test also redirects the executable directory and clears the override at its end.
TEST(WsSecurityHead, IsTheFixedHeadWithTheCredentials) {
    EXPECT_EQ(WsSecurityHeader("UTENTE01", "Segreta1"),
              "<?xml version=\"1.0\"?>"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
              "<SOAP-ENV:Header>"
              "<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
              "mustUnderstand=\"1\">"
              "<wsse:UsernameToken xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\" "
              "wsu:Id=\"OGPLJQX-6761920970487695363302\">"
              "<wsse:Username>UTENTE01</wsse:Username>"
              "<wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText\">"
              "Segreta1</wsse:Password>"
              "</wsse:UsernameToken></wsse:Security></SOAP-ENV:Header>");
}

// The credentials hold XML metacharacters. The result is parsed back with pugixml, so an unescaped
// "<" or "&" would make load_string fail and the test would stop there.
TEST(WsSecurityHead, ReplacesTheSerializersHeadAndKeepsAnyPasswordWellFormed) {
    const std::string busta = ReplaceWsSecurityHeader(
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"x\"><SOAP-ENV:Header/><SOAP-ENV:Body><r/></SOAP-ENV:Body></SOAP-ENV:Envelope>",
        "u<1>", "a&b<c\"d'");
    // The serializer's empty Header element is replaced, while the Body after it is kept byte for
    // byte.
    EXPECT_THAT(busta, HasSubstr("</SOAP-ENV:Header><SOAP-ENV:Body><r/></SOAP-ENV:Body></SOAP-ENV:Envelope>"));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(busta.c_str()));
    const pugi::xml_node token = doc.first_element_by_path("SOAP-ENV:Envelope/SOAP-ENV:Header/wsse:Security/wsse:UsernameToken");
    EXPECT_STREQ(token.child("wsse:Username").text().get(), "u<1>");
    EXPECT_STREQ(token.child("wsse:Password").text().get(), "a&b<c\"d'");
    // An envelope with no SOAP-ENV:Header to replace throws rather than coming back unchanged.
    EXPECT_THROW(ReplaceWsSecurityHeader("<Envelope><Body/></Envelope>", "u", "p"), std::runtime_error);
}

TEST(SoapFaultReading, CodeAndFaultstring) {
    EXPECT_EQ(FaultCodeOf("123"), 123);
    EXPECT_EQ(FaultCodeOf(" 123 "), 123);
    EXPECT_EQ(FaultCodeOf("-5"), -5);
    // Surrounding spaces are tolerated. A symbolic code, an empty string and a number beyond the
    // accepted range all map to 0.
    EXPECT_EQ(FaultCodeOf("SOAP-ENV:Server"), 0);
    EXPECT_EQ(FaultCodeOf(""), 0);
    EXPECT_EQ(FaultCodeOf("99999999999"), 0);

    // A FaultString element in this capitalisation is read too, and its UTF-8 bytes are returned
    // as they are.
    EXPECT_EQ(EstraiFaultString("<SOAP-ENV:Fault><faultcode>1</faultcode><FaultString>Utenza "
                                "bloccata: pi\xC3\xB9 tentativi</FaultString></SOAP-ENV:Fault>"),
              "Utenza bloccata: pi\xC3\xB9 tentativi");
    // A missing or empty fault string yields "", while text that does not parse as XML throws.
    EXPECT_EQ(EstraiFaultString("<SOAP-ENV:Fault><faultcode>1</faultcode></SOAP-ENV:Fault>"), "");
    EXPECT_EQ(EstraiFaultString("<SOAP-ENV:Fault><faultstring/></SOAP-ENV:Fault>"), "");
    EXPECT_THROW(EstraiFaultString("<SOAP-ENV:Fault>"), std::runtime_error);
}

TEST(SoapFaultReading, OnlyAFaultInTheBodyCounts) {
    pugi::xml_document fault;
    ASSERT_TRUE(fault.load_string("<S:Envelope xmlns:S=\"e\"><S:Body><S:Fault><faultcode>7</faultcode>"
                                  "<faultstring>x</faultstring></S:Fault></S:Body></S:Envelope>"));
    // The catch checks what the exception carries: the code as text and the Fault element
    // serialised without added whitespace.
    try {
        ThrowIfFault(fault);
        ADD_FAILURE() << "no fault raised";
    } catch (const ESoapFault& e) {
        EXPECT_EQ(e.FaultCode(), "7");
        EXPECT_EQ(e.FaultXml(), "<S:Fault><faultcode>7</faultcode><faultstring>x</faultstring></S:Fault>");
    }
    // A Fault element nested inside an ordinary response element is not a SOAP fault; only a Fault
    // directly under Body raises.
    pugi::xml_document normale;
    ASSERT_TRUE(normale.load_string("<S:Envelope xmlns:S=\"e\"><S:Body><r><Fault/></r></S:Body></S:Envelope>"));
    EXPECT_NO_THROW(ThrowIfFault(normale));
}

TEST(ServiceTable, AgreesWithTheContractsAndJoinsTheBaseAsItIs) {
    // The table holds 13 operations. Each segment must name a contract whose port type equals it
    // and whose response element matches the operation's answer element.
    ASSERT_EQ(RegistryOperations().size(), 13u);
    for (const RegistryOperation& op : RegistryOperations()) {
        SCOPED_TRACE(std::string(op.operazione));
        const contracts::ServiceContract* contratto = contracts::ContractTables().FindContract(op.segmento);
        ASSERT_NE(contratto, nullptr);
        EXPECT_EQ(contratto->portType, op.segmento);
        EXPECT_EQ(contratto->responseElement, op.answerElement);
        // An empty elementoRisposta skips this extra check.
        if (!op.elementoRisposta().empty()) {
            EXPECT_EQ(contratto->responseElement, op.elementoRisposta());
        }
    }
    // ServiceUrl joins base and segment without inserting a slash. A base with no trailing slash
    // therefore gives "servicesdettaglioTargaProva/", and the segment's own trailing slash is
    // kept.
    EXPECT_EQ(ServiceUrl("https://h/Info-ws-sh/services/", OperationNamed("RicercaTargaProva")),
              "https://h/Info-ws-sh/services/dettaglioTargaProva/");
    EXPECT_EQ(ServiceUrl("https://h/services", OperationNamed("RicercaTargaProva")),
              "https://h/servicesdettaglioTargaProva/");
    // Password changes resolve against a separate base address.
    EXPECT_EQ(OperationNamed("CambiaPassword").base, AddressBase::UrlWebServiceCambioPassword);
    // An unknown operation name throws std::out_of_range.
    EXPECT_THROW(OperationNamed("RicercaQualcosa"), std::out_of_range);
}

TEST(RegistrySettings, AllowedRegistryAddresses) {
    TempDir dir;
    const auto ini = dir / "VrexWsService.ini";
    // A missing ini file yields no allowed addresses.
    EXPECT_TRUE(ReadRegistrySettings(ini).IndirizziAmmessi.empty());
    // The value is split on commas, each entry is trimmed and empty entries are dropped, so the
    // three pieces here become two entries.
    WriteFile(ini, "[VREX]\nIndirizziRegistroAmmessi= https://ws.registro.example/Info-ws-sh/ ,,"
                   "http://10.0.0.5:8080 \n");
    const std::vector<std::string> ammessi = ReadRegistrySettings(ini).IndirizziAmmessi;
    EXPECT_EQ(ammessi, (std::vector<std::string>{"https://ws.registro.example/Info-ws-sh/", "http://10.0.0.5:8080"}));
    // What the entries admit: registry_address_test.cpp.
}

TEST(RegistrySettings, DefaultsValuesAndBadValues) {
    TempDir dir;
    const auto ini = dir / "VrexWsService.ini";
    // A file that does not exist gives the defaults: 60 and 300 for the two timeouts, no CA file,
    // a 64 MiB response cap and UTF-8 output.
    RegistrySettings predefinite = ReadRegistrySettings(ini);
    EXPECT_EQ(predefinite.TimeoutConnessione, 60);
    EXPECT_EQ(predefinite.TimeoutChiamata, 300);
    EXPECT_TRUE(predefinite.CAFile.empty());
    EXPECT_EQ(predefinite.DimensioneMassimaRisposta, size_t{64} << 20);
    EXPECT_EQ(predefinite.Form, FormaRisultato::Utf8);

    struct SizeCase {
        const char* testo;
        size_t byte;
    };
    // Sizes accept outer and inner spaces and a K or M suffix in either case. "512K" is 512 * 1024
    // = 524288 bytes and "2 M" is 2 << 20 = 2097152 bytes.
    for (const SizeCase& d : {SizeCase{"4096", 4096}, SizeCase{" 512K ", 512 * 1024},
                                SizeCase{"64m", size_t{64} << 20}, SizeCase{"2 M", size_t{2} << 20}}) {
        SCOPED_TRACE(d.testo);
        WriteFile(ini, std::string("[VREX]\nDimensioneMassimaRisposta=") + d.testo + "\nFormaRisultato=iso-8859-1\n");
        const RegistrySettings lette = ReadRegistrySettings(ini);
        EXPECT_EQ(lette.DimensioneMassimaRisposta, d.byte);
        // The lower-case name iso-8859-1 selects Iso88591.
        EXPECT_EQ(lette.Form, FormaRisultato::Iso88591);
    }

    // An unknown key such as TempoControllo is ignored, and a relative CAFile is resolved against
    // the ini file's directory.
    WriteFile(ini, "[VREX]\nTempoControllo=500\nTimeoutConnessione= 5 \nTimeoutChiamata=20\nCAFile=ca/registro.pem\n");
    const RegistrySettings lette = ReadRegistrySettings(ini);
    EXPECT_EQ(lette.TimeoutConnessione, 5);
    EXPECT_EQ(lette.TimeoutChiamata, 20);
    EXPECT_EQ(lette.CAFile, dir.path() / "ca/registro.pem");

    // Zero, negative numbers, words and values with a unit suffix are all rejected, and the error
    // message names the offending key.
    for (const char* cattivo : {"0", "-1", "dieci", "5s"}) {
        SCOPED_TRACE(cattivo);
        WriteFile(ini, std::string("[VREX]\nTimeoutChiamata=") + cattivo + "\n");
        try {
            ReadRegistrySettings(ini);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("TimeoutChiamata"));
        }
    }
}

TEST(CreaRichiestaWs, CopiesTheCredentialsAndThePdfSwitch) {
    TempDir dir;
    // The override is cleared at the end of the test so that the temp dir does not carry over into
    // later tests.
    OverrideExecutableDir(dir.path());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        "<Ricerca><Credenziali><Utente>U1</Utente><PasswordUtente>P1</PasswordUtente><UtenteCisco>UC</UtenteCisco>"
        "<PasswordCisco>PC</PasswordCisco><NomeConnessione>VPN</NomeConnessione>"
        "<UrlWebService>https://r/ws/</UrlWebService><UrlWebServiceCambioPassword>https://r/pw/"
        "</UrlWebServiceCambioPassword></Credenziali><Pdf>tRuE</Pdf></Ricerca>"));
    TXMLRicercaType ricerca(doc.document_element());
    // The first argument becomes LogAbilitato.
    auto richiesta = CreaRichiestaWs(true, ricerca);
    EXPECT_TRUE(richiesta->LogAbilitato);
    EXPECT_EQ(richiesta->Utente, "U1");
    EXPECT_EQ(richiesta->PasswordUtente, "P1");
    EXPECT_EQ(richiesta->UtenteCisco, "UC");
    EXPECT_EQ(richiesta->PasswordCisco, "PC");
    EXPECT_EQ(richiesta->NomeConnessione, "VPN");
    EXPECT_EQ(richiesta->UrlWebService, "https://r/ws/");
    EXPECT_EQ(richiesta->UrlWebServiceCambioPassword, "https://r/pw/");
    // "tRuE" gives true, so the word is matched without regard to case.
    EXPECT_TRUE(richiesta->Pdf);
    // Only the word true sets Pdf. An empty value, "1", "SI" and a leading space all give false.
    for (const char* valore : {"", "1", "SI", " TRUE"}) {
        ricerca.set_Pdf(valore);
        EXPECT_FALSE(CreaRichiestaWs(false, ricerca)->Pdf) << valore;
    }
    OverrideExecutableDir({});
}

}  // namespace
}  // namespace corvano::test
