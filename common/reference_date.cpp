/*
 * Reads a reference date by fixed positions: two characters for the day, two for the month and
 * four for the year. Each piece is parsed as an integer, and the three are then checked as a
 * calendar date.
 */
#include "common/reference_date.h"

#include <stdexcept>

#include "common/value_helpers.h"

namespace corvano {

namespace {

// The characters of `testo` from position `da` (0-based), at most `quanti`,
// read as a decimal integer.
int DateField(const std::string& testo, size_t da, size_t quanti) {
    // A start past the end gives an empty piece instead of letting substr throw std::out_of_range.
    const std::string parte = da < testo.size() ? testo.substr(da, quanti) : std::string();
    int32_t valore = 0;
    if (!TryStrToInt(parte, valore))
        throw std::invalid_argument("'" + parte + "' non \xC3\xA8 un valore intero valido");
    return valore;
}

}  // namespace

std::chrono::year_month_day ReadReferenceDate(const std::string& data) {
    const int giorno = DateField(data, 0, 2);
    const int mese = DateField(data, 3, 2);
    const int anno = DateField(data, 6, 4);
    const std::chrono::year_month_day ymd{std::chrono::year(anno), std::chrono::month(static_cast<unsigned>(mese)),
                                          std::chrono::day(static_cast<unsigned>(giorno))};
    // year(0) is a valid chrono year, so anno < 1 is checked on its own. ymd.ok() rejects months
    // above 12 and days past the month's end, e.g. 31/04/2021.
    if (anno < 1 || mese < 1 || giorno < 1 || !ymd.ok())
        throw std::invalid_argument("Data di riferimento non valida: '" + data + "'");
    return ymd;
}

}  // namespace corvano
