#pragma once
// The result documents that successful registry calls produce, the changes
// some searches make to them, and the two forms of a search's `Esito`.
//
// Every result document except the foreign vehicle's starts with the prolog
// below. The received response element (persons, companies) is written after
// it in ISO-8859-1 as the prolog says: letters of ISO-8859-1 as single bytes,
// any other character as a numeric character reference (latin1_xml_text.h).
// The re-serialized documents are, by default, the UTF-8 bytes of the XML
// although the prolog names ISO-8859-1: the form the desktop clients decode
// (the `Esito` text back to Windows-1252 bytes, then UTF-8). With
// "FormaRisultato=ISO-8859-1" they are written in ISO-8859-1 like the received
// element. A result without characters outside ASCII is the same plain XML in
// every form.
#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/contracts/message.h"
#include "gateway/contracts/registry_namespaces.h"
#include "gateway/documents/ricerche_binding.h"
#include "gateway/registry/registry_settings.h"
#include "gateway/registry/risultato_vrex_ws.h"

namespace corvano {

inline constexpr std::string_view kResultPrologue =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>";

// ---- Forms of the result document ----

// The prolog followed, with no line break, by the UTF-8 XML text `elementoXml`
// written in ISO-8859-1: the received response element (its captured text).
std::string ResultDocument(std::string_view elementoXml);

// The re-serialized response (the text of RispostaInXml) after the prolog:
// its UTF-8 bytes unchanged (FormaRisultato::Utf8), or written in ISO-8859-1.
std::string ReserializedDocument(std::string_view elementoXml, FormaRisultato forma);

// The received SOAP text of the foreign vehicle search: the raw answer (as
// kept in RispostaGrezza) with the envelope tags, every "inf:" and the
// namespace declarations of the cross-border answer removed. No prolog; the
// bytes are the ones received (an answer received in another encoding is
// given in UTF-8, its declaration saying so). A removal that joins the text
// around it into another ("ininf:f:") is followed by that one, so an envelope
// or body tag that carried declarations goes as well; the text is read once,
// whatever it nests. A prefix the text still uses whose declaration went with the
// envelope, or was removed, is declared again on the root element with its
// URI from the answer: the result is a document a namespace-aware reader
// accepts. Throws InvalidAnswerError when what is left is not one XML element.
std::string ReceivedSoapText(std::string_view rispostaGrezza,
                              const contracts::RegistryNamespaces& namespaces =
                                  contracts::CurrentRegistryNamespaces());

// `testo` (an XML document) with a declaration, on its root element, of every
// prefix it uses but does not declare, with the URI `risposta` (the answer it
// was taken from) gives that prefix. Throws InvalidAnswerError when `testo`
// is not an XML document.
std::string DeclareMissingPrefixes(std::string testo, std::string_view risposta);

// ---- Changes made by single searches ----

// Every occurrence of `literal` replaced by `replacement`, letter case significant.
std::string ReplaceEvery(std::string_view text, std::string_view literal,
                             std::string_view replacement);

// Motor vehicle: every " xmlns=\"dettaglioAutoveicoloComproprietariTrasferimentiResResponse\"" removed.
std::string RemoveAutoveicoloNamespace(std::string_view documento);

// Company: "<item type=\"NS2:sinonimoPersonaGiuridica\">" becomes
// "<sinonimoPersonaGiuridica>" and the "</item>" that closes it
// "</sinonimoPersonaGiuridica>"; items of other lists stay as they are.
std::string ReplaceSynonymItem(std::string_view documento);

// Test plate: the province code in front of the company's registered office
// removed. When the response's output holds `datiImpresa` whose `sedeSociale`
// has at least 3 characters, the third a blank and the first two, upper-cased,
// not "LA", `sedeSociale` becomes its text from the fourth character on
// ("RM ROMA" becomes "ROMA", "LA SPEZIA" stays). Returns true when it changed.
bool FixRegisteredOffice(contracts::Message& risposta);

// ---- Esito ----

// The error form of `Esito`: "<![CDATA[" + code + " - " + text + "]]>".
std::string EsitoErrorText(int32_t codice, std::string_view testo);

// The `Esito` text of a result document: each byte of `risultato` read as
// the Windows-1252 character of that value (UTF-8 inside the program).
std::string EsitoResultText(std::string_view risultato);

}  // namespace corvano
