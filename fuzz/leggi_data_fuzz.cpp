// Dates in text as clients and stored requests carry them. Whatever the
// text, LeggiData gives a real date, and a date it reads written back in its
// own form reads as the same date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/value_helpers.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const corvano::CalendarDate date = corvano::LeggiData(text);
    Check(std::chrono::year_month_day{date}.ok());
    if (date != corvano::ZeroDate()) {
        Check(corvano::LeggiData(corvano::FormatDdMmYyyy(date)) == date);
        corvano::CalendarDate strict;
        Check(corvano::TryParseDdMmYyyy(corvano::FormatDdMmYyyy(date), strict) && strict == date);
    }

    if (!corvano::DataVuota(text)) {
        try {
            const corvano::CalendarDate d = corvano::DataOZero(text);
            Check(std::chrono::year_month_day{d}.ok());
        } catch (const std::invalid_argument&) {
        }
    }
    corvano::CalendarDate strict;
    // The form a date is written in reads back as that date (the reader also
    // takes one-digit days and months, blanks around and two-digit years).
    if (corvano::TryParseDdMmYyyy(text, strict)) {
        corvano::CalendarDate again;
        Check(corvano::TryParseDdMmYyyy(corvano::FormatDdMmYyyy(strict), again) && again == strict);
        Check(corvano::DataOZero(text) == strict);
    }
    int32_t value = 0;
    if (corvano::TryStrToInt(text, value)) Check(corvano::StrToIntSicuro(text) == value);
    return 0;
}
