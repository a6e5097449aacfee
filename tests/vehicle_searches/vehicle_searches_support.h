#pragma once
// Helpers of the vehicle, driving licence and insurance search tests: the
// result document's body and the lines a call added to the daily log. What
// a call sent is read with tests/support/search_request.h.
#include <string>

#include "gateway/registry/risultato_vrex_ws.h"

namespace corvano::test {

// The result document after its ISO-8859-1 prolog; fails the test when the
// prolog is missing.
std::string ResultBody(const TRisultatoVrexWs& result);

// The daily log as it stands (empty when none yet).
std::string DailyLogText();

}  // namespace corvano::test
