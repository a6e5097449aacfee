/*
 * Two helpers for the search tests: the result body with its fixed prologue cut off, and the daily
 * log read as one whole string.
 */
#include "tests/vehicle_searches/vehicle_searches_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/daily_log.h"
#include "gateway/registry/result_documents.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {

std::string ResultBody(const TRisultatoVrexWs& result) {
    const std::string prolog(kResultPrologue);
    if (result.Risultato.compare(0, prolog.size(), prolog) != 0) {
        ADD_FAILURE() << "result without the ISO-8859-1 prolog: " << result.Risultato;
        return {};
    }
    return result.Risultato.substr(prolog.size());
}

std::string DailyLogText() {
    const std::filesystem::path file = DailyLogPath();
    // A log not yet created reads as empty, so callers can take its size as a starting offset.
    return std::filesystem::exists(file) ? ReadFile(file) : std::string();
}

}  // namespace corvano::test
