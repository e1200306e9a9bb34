/*
 * Reduces the numbers of a text to canonical keys and checks that each has a counterpart in a
 * source text. A pattern finds the numbers, digitRuns cuts one into runs without leading zeros,
 * and keyOf joins those into a string that a set can hold; partsOf takes the key apart again where
 * the runs are compared. No digit run is turned into an integer, so long numbers cannot overflow.
 */
#include "processing/number_check.h"

#include <algorithm>
#include <vector>

namespace tovira {
namespace {

std::vector<std::string> digitRuns(std::string_view number) {
    std::vector<std::string> runs;
    std::size_t i = 0;
    while (i < number.size()) {
        if (number[i] < '0' || number[i] > '9') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
        std::string_view run = number.substr(i, end - i);
        // Leading zeros go so that "05" and "5" compare equal; a run such as "000" has no other
        // digit and becomes "0" rather than an empty run.
        const std::size_t firstSignificant = run.find_first_not_of('0');
        runs.emplace_back(firstSignificant == std::string_view::npos ? "0" : run.substr(firstSignificant));
        i = end;
    }
    return runs;
}

std::string keyOf(const std::vector<std::string>& runs) {
    std::string key;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0) key += ':';
        key += runs[i];
    }
    return key;
}

// Undoes keyOf: "12:3:10" gives 12, 3 and 10. Runs hold digits only, so a colon can only be a
// separator.
std::vector<std::string> partsOf(std::string_view key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = key.find(':', start);
        parts.emplace_back(key.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) return parts;
        start = colon + 1;
    }
}

// The runs must be neighbours and in order: 12, 3, 10, 30 holds 10, 30 but not 12, 10.
bool holdsRun(const std::vector<std::string>& sequence, const std::vector<std::string>& run) {
    return std::search(sequence.begin(), sequence.end(), run.begin(), run.end()) != sequence.end();
}

}  // namespace

const Regex& singleNumberPattern() {
    static const Regex pattern = []() noexcept { return Regex(R"([0-9]+(?:[.,:/-][0-9]+)*)"); }();
    return pattern;
}

const Regex& spacedNumberPattern() {
    static const Regex pattern = []() noexcept {
        return Regex(R"([0-9]+(?:[.,:/-][0-9]+)*(?:[ \t]+[0-9]+(?:[.,:/-][0-9]+)*)+)");
    }();
    return pattern;
}

std::set<std::string> numberKeys(std::string_view text, const Regex& pattern) {
    std::set<std::string> keys;
    for (const RegexMatch& match : pattern.allMatches(text)) keys.insert(keyOf(digitRuns(match.range().in(text))));
    return keys;
}

std::set<std::string> numberParts(std::string_view text) {
    std::set<std::string> parts;
    for (const std::string& key : numberKeys(text, singleNumberPattern())) {
        for (std::string& part : partsOf(key)) parts.insert(std::move(part));
    }
    return parts;
}

bool numbersAppearInSource(std::string_view text, std::string_view source) {
    const std::set<std::string> textKeys = numberKeys(text, singleNumberPattern());
    if (textKeys.empty()) return true;

    std::vector<std::vector<std::string>> sourceNumbers;
    // The spaced pattern needs at least two numbers, so lone ones come from the first pattern. It
    // lets "1,000" (key "1:0") match a source that writes "1 000".
    for (const Regex* pattern : {&singleNumberPattern(), &spacedNumberPattern()}) {
        for (const std::string& key : numberKeys(source, *pattern)) sourceNumbers.push_back(partsOf(key));
    }
    const std::set<std::string> sourceParts = numberParts(source);

    return std::all_of(textKeys.begin(), textKeys.end(), [&](const std::string& key) {
        const std::vector<std::string> parts = partsOf(key);
        if (parts.size() == 1) return sourceParts.contains(parts.front());
        return std::any_of(sourceNumbers.begin(), sourceNumbers.end(),
                           [&](const std::vector<std::string>& number) { return holdsRun(number, parts); });
    });
}

}  // namespace tovira
