#pragma once
// Helpers of the search tests: the request element a call sent, the expected
// request documents written by hand, the result document's parts and the
// lines a call added to the daily log.
#include <filesystem>
#include <string>
#include <string_view>

#include "gateway/registry/risultato_vrex_ws.h"
#include "registry_sim.h"

namespace corvano::test {

// tests/fixtures/searches/OPERATION/NAME.xml
std::string RichiestaAttesa(std::string_view operazione, std::string_view nome);

// The request element (first child of the SOAP body) of an envelope as the
// registry received it; empty when the body holds no element.
std::string ElementoRichiesta(const sim::SeenRequest& vista);

// The text of the first element named `nome` (local name) in `xml`; empty when absent.
std::string TestoElemento(std::string_view xml, std::string_view nome);

// The result document after its ISO-8859-1 prolog; fails the test when the
// prolog is missing.
std::string CorpoRisultato(const TRisultatoVrexWs& risultato);

// The daily log as it stands (empty when none yet).
std::string TestoLog();

}  // namespace corvano::test
