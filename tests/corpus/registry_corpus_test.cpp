// Registry answers as they really come (tests/fixtures/registry/corpus), each
// through every kind of search that can receive it, through the real gateway
// and registry-sim: each ends in a readable result with the right letters, or
// in a clean failure code whose text says what was wrong. And the two forms
// of the re-serialized results, with accented registry data, through GET and
// after a restart.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/text_encoding.h"
#include "gateway/registry/registry_answer.h"
#include "tests/gateway/gateway_installation.h"

namespace corvano {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kDemoRegistry = "http://127.0.0.1:8088/";
constexpr const char* kDemoBridge = "accept=demo:demo\nconfirm_password_change=1\n";
constexpr std::string_view kPrologue = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>";

// How a kind of search names the answer it wants from registry-sim.
enum class Selector { Targa, Cognome, Denominazione, NewPasswordField };
// The form of its result document (after the prolog, if any).
enum class Form { Reserialized, ReceivedElement, ReceivedSoap };

struct KindRow {
    const char* esempio;  // examples/ file
    const char* servizio;
    Selector selettore;
    Form forma;
};

const KindRow kKinds[] = {
    {"ricerca-autoveicolo.xml", "dettaglioAutoveicoloComproprietariTrasferimentiRes", Selector::Targa,
     Form::Reserialized},
    {"ricerca-motoveicolo.xml", "dettaglioMotoveicoloComproprietariTrasferimentiRes", Selector::Targa,
     Form::Reserialized},
    {"ricerca-ciclomotore.xml", "dettaglioCiclomotoreConComproprietariTrasferimentiRes", Selector::Targa,
     Form::Reserialized},
    {"ricerca-rimorchio.xml", "dettaglioRimorchioEsteso", Selector::Targa, Form::Reserialized},
    {"ricerca-targa-prova.xml", "dettaglioTargaProva", Selector::Targa, Form::Reserialized},
    {"ricerca-patente.xml", "dettaglioPatenteAdattamentiEOstativi", Selector::Targa, Form::Reserialized},
    {"ricerca-persona-fisica.xml", "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita",
     Selector::Cognome, Form::ReceivedElement},
    {"ricerca-persona-giuridica.xml", "dettaglioPersonaGiuridicaListaVeicoliCompleta", Selector::Denominazione,
     Form::ReceivedElement},
    {"ricerca-assicurazione.xml", "verificaCoperturaAssicurativa", Selector::Targa, Form::Reserialized},
    {"ricerca-assicurazione-revisione.xml", "verificaCoperturaAssicurativaScadenzaRevisione", Selector::Targa,
     Form::Reserialized},
    {"ricerca-assicurazione-dati-anagrafici.xml", "verificaCoperturaAssicurativaDatiAnagrafici", Selector::Targa,
     Form::Reserialized},
    {"ricerca-veicolo-estero.xml", "getCBEOwnerHolderByRegNumAndDate", Selector::Targa, Form::ReceivedSoap},
    {"cambio-password.xml", "cambioPassword", Selector::NewPasswordField, Form::Reserialized},
};

// What a case must end in.
enum class Expectation {
    Equal,       // the very result of the UTF-8 answer (BASE)
    Equivalent,  // the same elements and character data as BASE's result
    Readable,    // a successful result a namespace-aware reader accepts
    ReportError,       // Esito.stato 2 with `codice` and a text holding `testo`
};

struct CaseRow {
    const char* nome;  // the CASE of SERVICE.CASE.xml, or of the fault rule
    Expectation atteso;
    int codice = 0;
    const char* testo = "";
};

const CaseRow kCaseRows[] = {
    {"CP1252", Expectation::Equal},
    {"LATIN9", Expectation::Equal},
    {"UTF16BOM", Expectation::Equal},
    {"UTF8BOM", Expectation::Equal},
    {"HEADERCS", Expectation::Equivalent},  // no declaration: the foreign text differs by it
    {"NSENV", Expectation::Equivalent},
    {"NSBODY", Expectation::Equivalent},
    {"NSDEFAULT", Expectation::Equivalent},
    {"CDATA", Expectation::Equivalent},
    {"XSINIL", Expectation::Readable},
    {"FORBIDDEN", Expectation::ReportError, -3, "non ben formato"},
    {"NOCODEPAGE", Expectation::ReportError, -3, "\"x-nessuna-codifica\""},
    {"BADBYTES", Expectation::ReportError, -3, "\"UTF-8\""},
    {"ENDLESS", Expectation::ReportError, -2, "DimensioneMassimaRisposta"},
};

std::string ReplaceFirst(std::string testo, const std::regex& dove, const std::string& con) {
    return std::regex_replace(testo, dove, con, std::regex_constants::format_first_only);
}

// The example of `tipo` sent to the simulator, asking for the answer `caso`.
std::string MakeRequest(const test::GatewayInstallation& gw, const KindRow& tipo, const std::string& caso) {
    std::string testo = test::ReadFile(fs::path(EXAMPLES_DIR) / tipo.esempio);
    const std::string url = "http://127.0.0.1:" + std::to_string(gw.RegistryPort()) + "/";
    for (size_t at = testo.find(kDemoRegistry); at != std::string::npos; at = testo.find(kDemoRegistry, at))
        testo.replace(at, std::strlen(kDemoRegistry), url);
    switch (tipo.selettore) {
        case Selector::Targa:
            return ReplaceFirst(testo, std::regex("(<Targa [^>]*numero=\")[^\"]*"), "$1" + caso);
        case Selector::Cognome: return ReplaceFirst(testo, std::regex("Cognome=\"[^\"]*"), "Cognome=\"" + caso);
        case Selector::Denominazione:
            return ReplaceFirst(testo, std::regex("Denominazione=\"[^\"]*"), "Denominazione=\"" + caso);
        case Selector::NewPasswordField:
            return std::regex_replace(testo, std::regex("(<(nuova|conferma)Password>)[^<]*"), "$1" + caso);
    }
    return testo;
}

struct Esito {
    std::string stato;
    std::string testo;  // the Esito text (UTF-8)
    std::string reply;  // the whole GET reply (UTF-8)
};

Esito EsitoOfDocument(test::GatewayInstallation& gw, const std::string& id) {
    Esito e;
    if (gw.WaitDone(id, 60s) != 2) return e;
    const auto got = gw.Call(2, id);
    if (!got || got->status != 2) return e;
    e.reply = Win1252ToUtf8(got->text);
    pugi::xml_document doc;
    if (!doc.load_buffer(e.reply.data(), e.reply.size(), pugi::parse_default, pugi::encoding_utf8)) return e;
    const pugi::xml_node esito = doc.select_node("/Ricerche/*/Ricerca/Esito").node();
    e.stato = esito.attribute("stato").value();
    e.testo = esito.text().get();
    return e;
}

// The result document a client reads out of a successful Esito, as UTF-8
// text without its declaration: the Esito text back to Windows-1252 bytes,
// then those bytes read as the form carries them.
std::string DocumentOf(const std::string& esito, Form forma, bool iso88591 = false) {
    const std::string bytes = Utf8ToWin1252(esito, Unmappable::Replace);
    const bool latin1 = forma == Form::ReceivedElement || (forma == Form::Reserialized && iso88591);
    std::string testo = latin1 ? Latin1ToUtf8(bytes) : bytes;
    if (testo.starts_with("<?xml")) testo.erase(0, testo.find("?>") + 2);
    return testo;
}

// Every element's local name and character data, in document order.
std::string FileContent(const std::string& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return "<not XML>";
    std::string out;
    struct Walker : pugi::xml_tree_walker {
        std::string* out;
        bool for_each(pugi::xml_node& n) override {
            if (n.type() == pugi::node_element) {
                const std::string_view name = n.name();
                *out += "\n" + std::string(name.substr(name.find(':') == std::string_view::npos ? 0 : name.find(':') + 1)) + "=";
            } else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
                *out += n.value();
            }
            return true;
        }
    } walker;
    walker.out = &out;
    doc.traverse(walker);
    return out;
}

::testing::AssertionResult XmlWithNamespace(const std::string& xml) {
    try {
        CheckXml(xml);
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << e.what() << "\n" << xml.substr(0, 2000);
    }
}

class RegistryCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gw_ = new test::GatewayInstallation();
        gw_->SimConfig(kDemoBridge);
        // A small limit: the endless answers are cut off quickly.
        gw_->WriteIni("[VREX]\nTempoControllo=20\nDimensioneMassimaRisposta=256K\n");
        gw_->StartRegistry({"--responses", CORPUS_DIR, "--fault", "plate=ENDLESS endless"});
    }
    static void TearDownTestSuite() {
        delete gw_;
        gw_ = nullptr;
    }
    static test::GatewayInstallation* gw_;
};

test::GatewayInstallation* RegistryCorpus::gw_ = nullptr;

TEST_F(RegistryCorpus, EveryAnswerThroughEveryKindOfSearch) {
    test::GatewayInstallation& gw = *gw_;
    ASSERT_TRUE(gw.StartGateway({"/t:1"})) << gw.GatewayOutput();
    // Every search first, then every result: the gateway works while the test
    // waits. A registry password change updates the password of the searches
    // queued behind it, so those run one at a time, at the end.
    std::map<std::pair<std::string, std::string>, std::string> ids;  // (kind, case) -> id
    const auto esiste = [](const KindRow& tipo, const std::string& caso) {
        return caso == "ENDLESS" ||
               fs::exists(fs::path(CORPUS_DIR) / (std::string(tipo.servizio) + "." + caso + ".xml"));
    };
    const auto invia = [&](const KindRow& tipo, const std::string& caso) {
        const auto sent = gw.Call(0, MakeRequest(gw, tipo, caso));
        EXPECT_TRUE(sent && sent->status == 2) << tipo.esempio << " " << caso;
        if (sent) ids[{tipo.esempio, caso}] = sent->text;
    };
    for (const KindRow& tipo : kKinds) {
        if (tipo.selettore == Selector::NewPasswordField) continue;
        invia(tipo, "BASE");
        for (const CaseRow& c : kCaseRows)
            if (esiste(tipo, c.nome)) invia(tipo, c.nome);
    }
    // The Esito of (kind, case); a search not sent yet is sent now.
    const auto esitoPer = [&](const KindRow& tipo, const std::string& caso) {
        if (!ids.count({tipo.esempio, caso})) invia(tipo, caso);
        return EsitoOfDocument(gw, ids[{tipo.esempio, caso}]);
    };
    int casiProvati = 0;
    for (const KindRow& tipo : kKinds) {
        SCOPED_TRACE(tipo.esempio);
        const Esito base = esitoPer(tipo, "BASE");
        ASSERT_EQ(base.stato, "1") << base.testo;
        const std::string documentoBase = DocumentOf(base.testo, tipo.forma);
        EXPECT_TRUE(XmlWithNamespace(documentoBase));
        for (const CaseRow& caso : kCaseRows) {
            if (!esiste(tipo, caso.nome)) continue;
            SCOPED_TRACE(caso.nome);
            ++casiProvati;
            const Esito e = esitoPer(tipo, caso.nome);
            // Whatever the answer held, the GET reply is XML 1.0.
            EXPECT_TRUE(XmlWithNamespace(e.reply));
            if (caso.atteso == Expectation::ReportError) {
                EXPECT_EQ(e.stato, "2") << e.testo;
                EXPECT_TRUE(e.testo.starts_with("<![CDATA[" + std::to_string(caso.codice) + " - ")) << e.testo;
                EXPECT_NE(e.testo.find(caso.testo), std::string::npos) << e.testo;
                continue;
            }
            ASSERT_EQ(e.stato, "1") << e.testo;
            const std::string documento = DocumentOf(e.testo, tipo.forma);
            EXPECT_TRUE(XmlWithNamespace(documento));
            if (caso.atteso == Expectation::Equal) {
                EXPECT_EQ(documento, documentoBase);
            } else if (caso.atteso == Expectation::Equivalent) {
                EXPECT_EQ(FileContent(documento), FileContent(documentoBase));
            }
        }
    }
    EXPECT_GT(casiProvati, 13 * 12);
}

// The accented letters of the answers the form tests use, as UTF-8.
struct FormCase {
    const char* esempio;
    const char* servizio;
    const char* lettere;  // a value of the answer with a letter outside ASCII
};

const FormCase kFormCases[] = {
    {"ricerca-autoveicolo.xml", "dettaglioAutoveicoloComproprietariTrasferimentiRes", "NICOL\u00D2"},
    {"ricerca-patente.xml", "dettaglioPatenteAdattamentiEOstativi", nullptr},
    {"ricerca-assicurazione-dati-anagrafici.xml", "verificaCoperturaAssicurativaDatiAnagrafici", nullptr},
    {"cambio-password.xml", "cambioPassword", "Password modificata: \u00E8 gi\u00E0 attiva"},
};

// The first character data of the BASE answer that holds a letter outside ASCII.
std::string LettersOf(const std::string& servizio) {
    const std::string risposta = test::ReadFile(fs::path(CORPUS_DIR) / (servizio + ".BASE.xml"));
    std::smatch m;
    EXPECT_TRUE(std::regex_search(risposta, m, std::regex(">([^<>]*[\\x80-\\xFF][^<>]*)<"))) << servizio;
    return m[1].str();
}

// Both forms of the re-serialized documents, end to end: the default carries
// the UTF-8 bytes (an accented letter is two Windows-1252 characters of
// Esito), FormaRisultato=ISO-8859-1 the letters themselves; the database
// keeps the form, so a GET after a restart gives the same text.
TEST(ResultForms, AccentedRegistryDataInBothFormsThroughGetAndAfterARestart) {
    for (const bool iso : {false, true}) {
        SCOPED_TRACE(iso ? "ISO-8859-1" : "UTF-8");
        test::GatewayInstallation gw;
        gw.SimConfig(kDemoBridge);
        gw.WriteIni(std::string("[VREX]\nTempoControllo=20\n") + (iso ? "FormaRisultato=ISO-8859-1\n" : ""));
        gw.StartRegistry({"--responses", CORPUS_DIR});
        ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
        std::vector<std::string> ids;
        for (const FormCase& c : kFormCases) {
            const auto sent = gw.Call(0, MakeRequest(gw, *std::find_if(std::begin(kKinds), std::end(kKinds),
                                                                     [&](const KindRow& t) {
                                                                         return std::string(t.esempio) == c.esempio;
                                                                     }),
                                                   "BASE"));
            ASSERT_TRUE(sent && sent->status == 2);
            ids.push_back(sent->text);
        }
        for (const std::string& id : ids) ASSERT_EQ(gw.WaitDone(id, 60s), 2);
        // A restart between the search and its GET.
        gw.Gateway().Stop();
        ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
        for (size_t i = 0; i < ids.size(); ++i) {
            const FormCase& c = kFormCases[i];
            SCOPED_TRACE(c.esempio);
            const Esito e = EsitoOfDocument(gw, ids[i]);
            ASSERT_EQ(e.stato, "1") << e.testo;
            EXPECT_TRUE(XmlWithNamespace(e.reply));
            ASSERT_TRUE(e.testo.starts_with(kPrologue)) << e.testo;
            const std::string lettere = c.lettere != nullptr ? c.lettere : LettersOf(c.servizio);
            // What the Esito text shows of the letters.
            const std::string mostrate = iso ? lettere : Win1252ToUtf8(lettere);
            EXPECT_NE(e.testo.find(mostrate), std::string::npos) << mostrate << "\n" << e.testo;
            // What a client decoding its form reads.
            const std::string documento = DocumentOf(e.testo, Form::Reserialized, iso);
            EXPECT_TRUE(XmlWithNamespace(documento));
            EXPECT_NE(FileContent(documento).find(lettere), std::string::npos) << documento;
            // The README's example (B5): the bytes of NICOLÒ in each form.
            if (std::string(c.lettere != nullptr ? c.lettere : "") == "NICOL\u00D2") {
                const std::string bytes = Utf8ToWin1252(e.testo, Unmappable::Replace);
                EXPECT_NE(bytes.find(iso ? "NICOL\xD2" : "NICOL\xC3\x92"), std::string::npos);
            }
        }
    }
    const std::string readme = test::ReadFile(README_PATH);
    for (const char* riga : {"| `UTF-8` (default) | `NICOL\u00C3\u2019` (two characters for the `\u00D2`) | `4E 49 43 4F 4C C3 92` |",
                             "| `ISO-8859-1` | `NICOL\u00D2` | `4E 49 43 4F 4C D2` |"})
        EXPECT_NE(readme.find(riga), std::string::npos) << "README.md no longer shows: " << riga;
}

}  // namespace
}  // namespace corvano
