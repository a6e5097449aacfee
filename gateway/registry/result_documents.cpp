#include "gateway/registry/result_documents.h"

#include <cctype>
#include <vector>

#include "common/text_encoding.h"
#include "gateway/registry/latin1_xml_text.h"

namespace corvano {

namespace {

constexpr std::string_view kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kXsdNs = "http://www.w3.org/2001/XMLSchema";
constexpr std::string_view kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

std::string Dichiarazione(std::string_view prefix, std::string_view uri) {
    return "xmlns:" + std::string(prefix) + "=\"" + std::string(uri) + "\"";
}

// The text split into UTF-8 characters (a malformed byte counts as one).
std::vector<std::string_view> Caratteri(std::string_view text) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[pos]);
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                      : (lead & 0xF8) == 0xF0   ? 4 : 1;
        if (pos + length > text.size()) length = 1;
        out.push_back(text.substr(pos, length));
        pos += length;
    }
    return out;
}

}  // namespace

std::string DocumentoRisultato(std::string_view elementoXml) {
    return std::string(kPrologoRisultato) + Utf8ToLatin1Xml(elementoXml);
}

std::string SostituisciTutto(std::string_view text, std::string_view literal,
                             std::string_view replacement) {
    if (literal.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t at = text.find(literal); at != std::string_view::npos; at = text.find(literal, from)) {
        out.append(text.substr(from, at - from));
        out.append(replacement);
        from = at + literal.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string TestoSoapRicevuto(std::string_view rispostaGrezza,
                              const contracts::RegistryNamespaces& namespaces) {
    // Built by appending: GCC 12 at -O2 warns (-Wrestrict) on "literal" + string temporaries here.
    auto joined = [](std::initializer_list<std::string_view> parts) {
        std::string out;
        for (const std::string_view p : parts) out.append(p);
        return out;
    };
    const std::string removals[] = {
        joined({"<SOAP-ENV:Envelope ", Dichiarazione("SOAP-ENV", kSoapEnvelopeNs), ">"}),
        "<SOAP-ENV:Header/>",
        "<SOAP-ENV:Body>",
        "</SOAP-ENV:Body>",
        "</SOAP-ENV:Envelope>",
        "inf:",
        joined({" ", Dichiarazione("inf", namespaces.infowsCbe)}),
        joined({" ", Dichiarazione("xsd", kXsdNs), " ", Dichiarazione("xsi", kXsiNs)}),
        joined({" ", Dichiarazione("ns2", namespaces.eucaris)}),
    };
    std::string text(rispostaGrezza);
    for (const std::string& removal : removals) text = SostituisciTutto(text, removal, "");
    return text;
}

std::string RimuoviNamespaceAutoveicolo(std::string_view documento) {
    return SostituisciTutto(documento,
                            " xmlns=\"dettaglioAutoveicoloComproprietariTrasferimentiResResponse\"", "");
}

std::string SostituisciItemSinonimo(std::string_view documento) {
    // Each "</item>" is renamed only when it closes a synonym item, so items
    // of any other list keep matching tags and the document stays well-formed.
    constexpr std::string_view kApertura = "<item type=\"NS2:sinonimoPersonaGiuridica\">";
    constexpr std::string_view kChiusura = "</item>";
    std::string out;
    out.reserve(documento.size());
    std::vector<bool> aperti;  // for each open <item>: is it a synonym item?
    size_t i = 0;
    while (i < documento.size()) {
        const size_t tag = documento.find('<', i);
        if (tag == std::string_view::npos) break;
        out.append(documento.substr(i, tag - i));
        const std::string_view rest = documento.substr(tag);
        if (rest.substr(0, kApertura.size()) == kApertura) {
            out += "<sinonimoPersonaGiuridica>";
            aperti.push_back(true);
            i = tag + kApertura.size();
        } else if (rest.substr(0, kChiusura.size()) == kChiusura) {
            const bool sinonimo = !aperti.empty() && aperti.back();
            if (!aperti.empty()) aperti.pop_back();
            out += sinonimo ? "</sinonimoPersonaGiuridica>" : "</item>";
            i = tag + kChiusura.size();
        } else {
            // Another <item ...> opens a list item of some other kind (an empty
            // <item .../> opens nothing).
            if (rest.substr(0, 5) == "<item" && rest.size() > 5 &&
                (rest[5] == ' ' || rest[5] == '>' || rest[5] == '\t' || rest[5] == '\r' || rest[5] == '\n')) {
                const size_t end = rest.find('>');
                if (end != std::string_view::npos && rest[end - 1] != '/') aperti.push_back(false);
            }
            out += '<';
            i = tag + 1;
        }
    }
    if (i < documento.size()) out.append(documento.substr(i));
    return out;
}

bool CorreggiSedeSociale(contracts::Message& risposta) {
    contracts::Message* output = risposta.Find("dettaglioTargaProvaBaseOutput");
    if (output == nullptr) return false;
    contracts::Message* impresa = output->Find("datiImpresa");
    if (impresa == nullptr) return false;
    const std::string sede = impresa->Get("sedeSociale");
    const std::vector<std::string_view> caratteri = Caratteri(sede);
    if (caratteri.size() < 3 || caratteri[2] != " ") return false;
    std::string primiDue;
    for (std::string_view c : {caratteri[0], caratteri[1]}) {
        for (char b : c) primiDue += static_cast<char>(std::toupper(static_cast<unsigned char>(b)));
    }
    if (primiDue == "LA") return false;
    const size_t inizio = caratteri[0].size() + caratteri[1].size() + 1;
    impresa->Set("sedeSociale", sede.substr(inizio));
    return true;
}

std::string TestoEsitoErrore(int32_t codice, std::string_view testo) {
    return "<![CDATA[" + std::to_string(codice) + " - " + std::string(testo) + "]]>";
}

std::string TestoEsitoRisultato(std::string_view risultato) { return Win1252ToUtf8(risultato); }

}  // namespace corvano
