/*
 * Reads the rotation limit from the ini file and shifts numbered copies of a log once it reaches
 * that limit.
 */
#include "gateway/store/error_log_rotation.h"

#include <string>

#include "common/installation_settings.h"
#include "common/value_helpers.h"

namespace corvano {

std::uintmax_t ErrorLogLimitBytes(const std::filesystem::path& ini) {
    const std::string text = Trim(ReadIniString(ini, "VREX", kErrorLogMaxKBKey, ""));
    int32_t kb = 0;
    // Empty, non-numeric or negative text gives 1048576 bytes; "512" gives 524288, and "0" gives
    // 0, which never rotates.
    if (text.empty() || !TryStrToInt(text, kb) || kb < 0) return kDefaultErrorLogMaxKB * 1024;
    return static_cast<std::uintmax_t>(kb) * 1024;
}

void RotateBySize(const std::filesystem::path& file, std::uintmax_t limitBytes, int copies) {
    if (limitBytes == 0 || copies <= 0) return;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size < limitBytes) return;
    const auto copy = [&](int n) { return std::filesystem::path(file.string() + "." + std::to_string(n)); };
    std::filesystem::remove(copy(copies), ec);
    // With three copies, ".3" is removed, ".2" becomes ".3", ".1" becomes ".2" and then the file
    // becomes ".1"; a missing copy just fails its rename.
    for (int n = copies - 1; n >= 1; --n) std::filesystem::rename(copy(n), copy(n + 1), ec);
    std::filesystem::rename(file, copy(1), ec);
}

}  // namespace corvano
