// The whole way of a registry answer, from its bytes to the client's GET
// reply: decoded and checked as the SOAP call core does, read by one search
// operation's contract, turned into its result document (in the form that
// search uses), written into `Esito` as the search step does, and written out
// as the GET reply. Whatever the bytes, the reply must parse as XML 1.0 (an
// independent strict parser, expat, reads it) and its size must stay within
// a fixed multiple of the answer's.
//
// Input: byte 0 picks the operation, byte 1 the Content-Type, byte 2 the
// result form; the rest is the answer's body.
#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "common/text_encoding.h"
#include "gateway/contracts/type_registry.h"
#include "gateway/contracts/xml_reader.h"
#include "gateway/contracts/xml_writer.h"
#include "gateway/documents/xml_text.h"
#include "gateway/registry/registry_answer.h"
#include "gateway/registry/result_documents.h"
#include "gateway/registry/service_addresses.h"
#include "gateway/registry/soap_fault.h"

namespace {

using namespace corvano;

constexpr const char* kContentTypes[] = {"", "text/xml; charset=utf-8", "text/xml; charset=windows-1252",
                                         "text/xml; charset=UTF-16"};

std::vector<const RegistryOperation*> OperationNames() {
    std::vector<const RegistryOperation*> out;
    for (const RegistryOperation& op : RegistryOperations()) {
        try {
            (void)contracts::ContractTables().Contract(op.segmento);
            out.push_back(&op);
        } catch (const std::exception&) {
            // an operation without a registry contract (the VPN password change)
        }
    }
    return out;
}

// The result document of `op` from the decoded answer, as the search does it.
std::string Risultato(const RegistryOperation& op, pugi::xml_document& doc, const std::string& grezza,
                      FormaRisultato forma) {
    const contracts::ServiceContract& contratto = contracts::ContractTables().Contract(op.segmento);
    contracts::Message risposta = contracts::ReadResponse(doc, contratto);
    const std::string_view nome = op.operazione;
    if (nome == "RicercaPersonaFisica") return ResultDocument(risposta.CapturedText());
    if (nome == "RicercaPersonaGiuridica") return ReplaceSynonymItem(ResultDocument(risposta.CapturedText()));
    if (nome == "RicercaVeicoloEstero") return ReceivedSoapText(grezza);
    if (nome == "RicercaTargaProva") FixRegisteredOffice(risposta);
    std::string documento =
        ReserializedDocument(contracts::ResultElementText(risposta, op.elementoRisposta()), forma);
    if (nome == "RicercaAutoveicolo") documento = RemoveAutoveicoloNamespace(documento);
    return documento;
}

// The Esito text the search step would write for this answer.
std::string EsitoText(const RegistryOperation& op, std::string body, const char* contentType,
                       FormaRisultato forma, bool& successo) {
    successo = false;
    try {
        DecodedAnswer decodificata = DecodeAnswer(std::move(body), contentType);
        const std::string grezza = decodificata.testo;
        pugi::xml_document doc;
        if (!doc.load_buffer_inplace(decodificata.testo.data(), decodificata.testo.size(), pugi::parse_default,
                                     pugi::encoding_utf8))
            return EsitoErrorText(-3, "non XML");
        try {
            ThrowIfFault(doc);
        } catch (const ESoapFault& fault) {
            return EsitoErrorText(FaultCodeOf(fault.FaultCode()), EstraiFaultString(fault.FaultXml()));
        }
        const std::string risultato = Risultato(op, doc, grezza, forma);
        if (risultato.empty()) return EsitoErrorText(0, "");
        successo = true;
        return EsitoResultText(risultato);
    } catch (const std::exception& e) {
        return EsitoErrorText(-3, e.what());
    }
}

bool ValidXml(std::string_view text) {
    const XML_Parser parser = XML_ParserCreate("UTF-8");
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    contracts::InitializeContractTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::vector<const RegistryOperation*> operazioni = OperationNames();
    if (size < 3 || operazioni.empty()) return 0;
    const RegistryOperation& op = *operazioni[data[0] % operazioni.size()];
    const char* contentType = kContentTypes[data[1] % std::size(kContentTypes)];
    const FormaRisultato forma = data[2] % 2 == 0 ? FormaRisultato::Utf8 : FormaRisultato::Iso88591;
    std::string body(reinterpret_cast<const char*>(data) + 3, size - 3);

    bool successo = false;
    const std::string esito = EsitoText(op, std::move(body), contentType, forma, successo);

    // The GET reply: the search with its Esito, written as GET writes it.
    pugi::xml_document reply;
    pugi::xml_node ricerca = reply.append_child("Ricerche").append_child("Fast").append_child("Ricerca");
    ricerca.append_attribute("id") = "{00000000-0000-0000-0000-000000000000}";
    ricerca.append_attribute("stato") = "1";
    pugi::xml_node nodoEsito = ricerca.append_child("Esito");
    nodoEsito.append_attribute("stato") = successo ? "1" : "2";
    nodoEsito.text().set(esito.c_str());
    const std::string testo = Win1252ToUtf8(ToWin1252Xml(reply.document_element()));

    if (!ValidXml(testo)) std::abort();  // a reply the client cannot read
    if (testo.size() > 64 * size + 65536) std::abort();  // out of all proportion to the answer
    return 0;
}
