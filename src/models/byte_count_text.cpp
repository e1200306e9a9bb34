/*
 * Scales a byte count down by 1000 or 1024 until it fits a unit, then formats the number and the
 * unit name for the interface's language. Scaling works on the magnitude, and the sign returns at
 * the end.
 */
#include "models/byte_count_text.h"

#include <array>
#include <cmath>
#include <string_view>

#include "base/localized.h"
#include "base/text.h"

namespace tovira {
namespace {

struct Unit {
    std::string_view name;
    int fractionDigits;
};

// Ordered by size: each step along the array is one division by the base.
constexpr std::array<Unit, 7> units = {{
    {"байт", 0},
    {"КБ", 0},
    {"МБ", 1},
    {"ГБ", 2},
    {"ТБ", 2},
    {"ПБ", 2},
    {"ЕБ", 2},
}};

// Numbers follow the interface's language, as its texts do.
std::string numberLocale() {
    const std::string& language = Localized::current().language();
    return language.empty() || language == "uk" ? "uk_UA" : language;
}

}  // namespace

std::string byteCountText(std::int64_t bytes, ByteCountStyle style) {
    const double base = style == ByteCountStyle::file ? 1000.0 : 1024.0;
    const double magnitude = std::fabs(static_cast<double>(bytes));
    std::size_t unit = 0;
    double value = magnitude;
    while (unit + 1 < units.size() && value >= base) {
        value /= base;
        ++unit;
    }
    // Rounding can carry a value up to the next unit: 999,999 bytes are "1 МБ", not "1000 КБ".
    const double scale = std::pow(10.0, units[unit].fractionDigits);
    // Tests the value as it would be printed: 999.999 КБ rounds to 1000, so it moves on to
    // 0.999999 МБ, printed as 1.
    if (unit > 0 && unit + 1 < units.size() && std::round(value * scale) / scale >= base) {
        value /= base;
        ++unit;
    }
    const double signedValue = bytes < 0 ? -value : value;
    return Text::formatNumber(signedValue, 0, units[unit].fractionDigits, numberLocale()) + " " +
           localized(units[unit].name);
}

}  // namespace tovira
