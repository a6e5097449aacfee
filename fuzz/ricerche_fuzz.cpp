// A client's Ricerche text: parsed, bound, every member read, written back
// as Windows-1252 and parsed again to the same document. Then what the
// gateway does with it as a SEND and with each search it stores: the depth
// limit, the column checks, the copy into the queue document, and the
// worker's handling of a queued search short of the registry call (the
// choice of its kind, the status page's reports of the search taken and
// completed with its values masked, the failure text) and its removal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "gateway/core/request_queue.h"
#include "gateway/core/search_kinds.h"
#include "gateway/core/status_hooks.h"
#include "gateway/documents/document_depth.h"
#include "gateway/documents/ricerche_document.h"
#include "gateway/documents/xml_text.h"
#include "gateway/store/richieste_columns.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The length of the UTF-8 sequence that starts at text[i] (shortest form, at
// most U+10FFFF, no surrogate), 0 when none does; its code point in `cp`.
std::size_t Utf8Sequence(const std::string& text, std::size_t i, unsigned& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = b(0);
    std::size_t n = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) n = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, cp = lead & 0x07;
    else return 0;
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// The serialized text as a client receives it: without the characters XML
// 1.0 forbids (controls other than tab, line feed and carriage return, which
// the serializer writes as "&#N;"; U+FFFE, U+FFFF), and with each byte that
// starts no UTF-8 sequence (a reference beyond U+10FFFF is kept by the parser
// as such bytes) read as U+FFFD.
std::string WithoutForbiddenCharacters(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "&#") == 0) {
            std::size_t end = i + 2;
            unsigned value = 0;
            while (end < text.size() && end < i + 6 && text[end] >= '0' && text[end] <= '9')
                value = value * 10 + static_cast<unsigned>(text[end++] - '0');
            if (end > i + 2 && end < text.size() && text[end] == ';' && value < 0x20 && value != '\t' &&
                value != '\n' && value != '\r') {
                i = end + 1;
                continue;
            }
        }
        unsigned cp = 0;
        const std::size_t n = Utf8Sequence(text, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (!(cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') && cp != 0xFFFE && cp != 0xFFFF)
            out.append(text, i, n);
        i += n;
    }
    return out;
}

// Reads every member of one item; the total length keeps the reads alive.
std::size_t ReadItem(const corvano::TXMLRicercaType& r) {
    std::size_t n = r.id().size() + r.stato().size() + r.md5().size() + r.DataRichiesta().size() +
                    r.DataRiferimento().size() + r.Pdf().size() + r.TipoInfrazioneEstero().size() +
                    r.AnteprimaPatente().size() + r.GoogleTranslateApiKey().size();
    const auto c = r.Credenziali();
    n += c.Utente().size() + c.PasswordUtente().size() + c.UtenteCisco().size() + c.PasswordCisco().size() +
         c.NomeConnessione().size() + c.UrlWebService().size() + c.UrlWebServiceCambioPassword().size();
    n += r.TipoRicerca().tipo().size();
    const auto t = r.Targa();
    n += t.tipo().size() + t.numero().size() + t.stato().size() + t.isTargaProva().size();
    const auto f = r.AnagraficaFisica();
    n += f.Cognome().size() + f.Nome().size() + f.ComuneNascita().size() + f.SiglaProvinciaNascita().size() +
         f.SiglaStatoEsteroNascita().size() + f.DataNascita().size();
    const auto g = r.AnagraficaGiuridica();
    n += g.Denominazione().size() + g.OrigineSede().size() + g.SiglaProvinciaSede().size() +
         g.ComuneSede().size() + g.CodiceSinonimia().size() + g.ProgressivoSinonimia().size();
    const auto te = r.Telaio();
    n += te.tipo().size() + te.numero().size();
    const auto cp = r.CambioPassword();
    n += cp.nuovaPassword().size() + cp.confermaPassword().size();
    const auto cv = r.CambioPasswordVpn();
    n += cv.nuovaPasswordVpn().size() + cv.confermaPasswordVpn().size();
    const auto e = r.Esito();
    n += e.stato().size() + e.Text().size();
    return n;
}

template <typename List>
std::size_t ReadList(const List& list) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < list.Count(); ++i) n += ReadItem(list.Get(i));
    return n;
}

// What SEND and the worker do with an accepted document, search by search.
void HandleAsStored(const corvano::TXMLRicercheType& client) {
    using namespace corvano;
    // Deeper than the limit: refused before anything is copied or stored.
    if (ElementDepth(client.node(), kRicercheMaxDepth + 1) > kRicercheMaxDepth) return;
    RicercheDocument server;
    server.NewRicerche(true);
    const TXMLRicercheType queue = server.GetRicerche();
    for (const bool fast : {true, false}) {
        RicercaListBinding from = fast ? RicercaListBinding(client.Fast()) : RicercaListBinding(client.Slow());
        RicercaListBinding to = fast ? RicercaListBinding(queue.Fast()) : RicercaListBinding(queue.Slow());
        for (const TXMLRicercaType& source : from.Items()) {
            if (ValueTooLongForColumn(source)) continue;  // refused whole, as SEND does
            TXMLRicercaType entry = to.AddCopy(source);
            entry.set_id("{00000000-0000-0000-0000-000000000000}");
            entry.set_stato("0");
            volatile bool dated = QueuedRequestDate(entry.DataRichiesta()).has_value();
            (void)dated;
            // The worker takes it.
            entry.set_stato("2");
            StatusSearchTaken(entry);
            const SearchKind* kind = SelectSearchKind(entry);
            const std::string label = kind ? std::string(kind->label) : std::string("nessuna");
            // A failed outcome: the page keeps its code only.
            entry.Esito().set_stato("2");
            entry.Esito().set_Text("<![CDATA[-3 - " + label + " " + entry.Targa().numero() + "]]>");
            entry.set_stato("1");
            StatusSearchCompleted(entry);
            StatusSearchReleased();
            // Collected by a GET: removed from the queue document.
            Check(to.Remove(entry));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    corvano::RicercheDocument doc;
    try {
        doc.ParseRicerche(text);
    } catch (const corvano::XmlParseError& e) {
        Check(e.offset() <= size);
        return 0;
    } catch (const corvano::RicercheRootError&) {
        return 0;
    }
    const corvano::TXMLRicercheType root = doc.GetRicerche();
    Check(static_cast<bool>(root.node()));
    volatile std::size_t total = ReadList(root.Fast()) + ReadList(root.Slow());
    (void)total;
    HandleAsStored(root);

    // What the gateway sends back must read as the same document, less the
    // characters XML 1.0 forbids.
    const std::string sent = corvano::ToWin1252Xml(root.node());
    corvano::RicercheDocument again;
    again.ParseRicerche(sent);
    // Leaving a character out can leave a text of white space only, which the
    // parser drops: the expected document is read back the same way.
    const std::string expectedText = WithoutForbiddenCharacters(corvano::XmlText(root.node()));
    pugi::xml_document expected;
    Check(static_cast<bool>(expected.load_buffer(expectedText.data(), expectedText.size(), pugi::parse_default,
                                                 pugi::encoding_utf8)));
    Check(corvano::XmlText(again.GetRicerche().node()) == corvano::XmlText(expected.document_element()));
    return 0;
}
