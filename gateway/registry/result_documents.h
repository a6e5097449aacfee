#pragma once
// The result documents that successful registry calls produce, the changes
// some searches make to them, and the two forms of a search's `Esito`.
//
// Every result document that starts with the prolog below is written, after
// the prolog, in ISO-8859-1 as the prolog says: letters of ISO-8859-1 as
// single bytes, any other character as a numeric character reference (see
// latin1_xml_text.h). A result without characters outside ASCII is plain XML.
#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/contracts/message.h"
#include "gateway/contracts/registry_namespaces.h"
#include "gateway/documents/ricerche_binding.h"
#include "gateway/registry/risultato_vrex_ws.h"

namespace corvano {

inline constexpr std::string_view kPrologoRisultato =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>";

// ---- Forms of the result document ----

// The prolog followed, with no line break, by the UTF-8 XML text `elementoXml`
// written in ISO-8859-1. Used for the re-serialized response (the text of
// RispostaInXml) and for the received response element (its captured text).
std::string DocumentoRisultato(std::string_view elementoXml);

// The received SOAP text of the foreign vehicle search: the raw answer (as
// kept in RispostaGrezza) with the envelope tags, every "inf:" and the
// namespace declarations of the cross-border answer removed. No prolog; the
// bytes are the ones received.
std::string TestoSoapRicevuto(std::string_view rispostaGrezza,
                              const contracts::RegistryNamespaces& namespaces =
                                  contracts::CurrentRegistryNamespaces());

// ---- Changes made by single searches ----

// Every occurrence of `literal` replaced by `replacement`, letter case significant.
std::string SostituisciTutto(std::string_view text, std::string_view literal,
                             std::string_view replacement);

// Motor vehicle: every " xmlns=\"dettaglioAutoveicoloComproprietariTrasferimentiResResponse\"" removed.
std::string RimuoviNamespaceAutoveicolo(std::string_view documento);

// Company: "<item type=\"NS2:sinonimoPersonaGiuridica\">" becomes
// "<sinonimoPersonaGiuridica>" and the "</item>" that closes it
// "</sinonimoPersonaGiuridica>"; items of other lists stay as they are.
std::string SostituisciItemSinonimo(std::string_view documento);

// Test plate: the province code in front of the company's registered office
// removed. When the response's output holds `datiImpresa` whose `sedeSociale`
// has at least 3 characters, the third a blank and the first two, upper-cased,
// not "LA", `sedeSociale` becomes its text from the fourth character on
// ("RM ROMA" becomes "ROMA", "LA SPEZIA" stays). Returns true when it changed.
bool CorreggiSedeSociale(contracts::Message& risposta);

// ---- Esito ----

// The error form of `Esito`: "<![CDATA[" + code + " - " + text + "]]>".
std::string TestoEsitoErrore(int32_t codice, std::string_view testo);

// The `Esito` text of a result document: each byte of `risultato` read as
// the Windows-1252 character of that value (UTF-8 inside the program).
std::string TestoEsitoRisultato(std::string_view risultato);

}  // namespace corvano
