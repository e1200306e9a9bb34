/*
 * Turns a byte count into a short megabyte or gigabyte text.
 */
#include "ui/style/byte_size_text.h"

#include <cmath>

#include "base/text.h"
#include "records/app_locale.h"

namespace tovira {

std::string byteSizeText(std::int64_t bytes, std::string_view locale) {
    // Compares the whole language part, so "en", "en_US" and "en-GB" all match.
    const bool english = locale.substr(0, locale.find_first_of("_-")) == "en";
    const double gigabytes = static_cast<double>(bytes) / 1e9;
    // The unit is chosen before rounding, so 999,600,000 bytes reads 1000 MB, not 1 GB.
    if (gigabytes < 1) {
        const long long megabytes = std::llround(static_cast<double>(bytes) / 1e6);
        return std::to_string(megabytes) + (english ? " MB" : " МБ");
    }
    return Text::formatNumber(gigabytes, 0, 1, locale) + (english ? " GB" : " ГБ");
}

std::string byteSizeText(std::int64_t bytes) { return byteSizeText(bytes, appLocale()); }

}  // namespace tovira
