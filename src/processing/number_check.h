#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/regex.h"

namespace tovira {

// Numbers are compared as sequences of digit runs: "1,5", "1.5" and "1/5" are
// one number, "05" equals "5", and the time "10:30" is found inside the date
// and time "12.03 10:30". A summary point must not state a number that the
// conversation does not hold.

// Digit runs joined by ".", ",", ":", "/" or "-".
const Regex& singleNumberPattern();
// Such numbers separated by blanks or tabs: "10 000", "12.03 10:30".
const Regex& spacedNumberPattern();

// The key of every match of `pattern` in `text`: its digit runs without
// leading zeros ("0" for a run of zeros), joined by ":". "12.05.2024" gives
// "12:5:2024", "007" gives "7", "10 000" gives "10:0".
std::set<std::string> numberKeys(std::string_view text, const Regex& pattern);

// Every digit run of every number of the text, as in its key.
std::set<std::string> numberParts(std::string_view text);

// Whether every number of `text` occurs in `source`: a number of one digit run
// as some digit run of a source number, a number of several runs as
// consecutive runs, in order, of one source number (written alone or spaced).
// A text without digits always passes.
bool numbersAppearInSource(std::string_view text, std::string_view source);

}  // namespace tovira
