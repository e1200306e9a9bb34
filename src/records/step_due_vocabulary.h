#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tovira {

// The words the due-date reader knows, in Ukrainian, Russian and English.
// Every word is lower case and written without apostrophes, as the reader's
// tokens are. Built once per process and only read afterwards, so any thread
// may use it.
struct StepDueVocabulary {
    // Membership lists.
    using Words = std::unordered_set<std::string_view>;
    // Word to number: a month, a weekday (1 = Sunday … 7 = Saturday), a day
    // offset, an ordinal day, a tens value or a count.
    using Values = std::unordered_map<std::string_view, int>;
    // Sequences of words, tried in their order.
    using Phrases = std::vector<std::vector<std::string_view>>;

    Words timePrepositions;
    Words hourPrepositions;
    Words weakHourPrepositions;
    Words pmWords;
    Words amWords;
    Words hourWords;
    Words minuteWords;
    Words dayOfMonthWords;
    Words datePrepositions;
    Words nextWords;
    Words thisWords;
    Words dayUnits;
    Words weekUnits;
    Words monthUnits;
    Words nonDateUnits;

    Values weekdayWords;
    Values relativeDayWords;
    Values monthWords;
    Values ordinalWords;
    Values tensWords;
    Values cardinalWords;

    Phrases endOfDayPhrases;
    Phrases endOfWeekPhrases;
    Phrases endOfMonthPhrases;
    Phrases nextDayPhrases;
    Phrases nextWeekPhrases;
    Phrases thisWeekPhrases;

    static const StepDueVocabulary& shared();

    static std::optional<int> value(const Values& values, std::string_view word) {
        auto found = values.find(word);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
};

}  // namespace tovira
