#pragma once
// The `DataRiferimento` of the insurance checks and the foreign vehicle
// search, read by pieces: the day at characters 1-2, the month at 4-5, the
// year at 7-10. The separators are not read ("05/03/2021" and "05-03-2021"
// alike), and a shorter text gives shorter pieces ("01/12/26" is the year 26).
#include <chrono>
#include <string>

namespace corvano {

// Throws std::invalid_argument, naming the piece or the date, when a piece is
// not a decimal integer or the pieces make no calendar date.
std::chrono::year_month_day ReadReferenceDate(const std::string& data);

}  // namespace corvano
