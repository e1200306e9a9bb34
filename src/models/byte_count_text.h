#pragma once

#include <cstdint>
#include <string>

namespace tovira {

// How a byte count is written: sizes of files in decimal units (1 МБ is
// 1,000,000 bytes), amounts of memory in units of 1024 bytes.
enum class ByteCountStyle { file, memory };

// A byte count for messages, in the language of the interface's string table
// (Ukrainian without one): the largest unit that keeps the number at 1 or more,
// kilobytes without fraction digits, megabytes with at most one, larger units
// with at most two, trailing zeros dropped: "732 МБ", "1,1 ГБ", "3,95 ГБ".
// The unit names are localized texts ("МБ" is "MB" in English).
std::string byteCountText(std::int64_t bytes, ByteCountStyle style);

}  // namespace tovira
