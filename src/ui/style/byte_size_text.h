#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovira {

// The size of a download: whole megabytes below 10^9 bytes ("734 МБ", halves
// rounded away from zero, no grouping), else gigabytes with at most one
// fraction digit in the locale's number format ("1,5 ГБ", halves rounded to
// even). English locales get "MB" and "GB".
std::string byteSizeText(std::int64_t bytes, std::string_view locale);
// The same in appLocale().
std::string byteSizeText(std::int64_t bytes);

}  // namespace tovira
