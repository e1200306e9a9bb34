#include "records/step_due.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/regex.h"
#include "base/text.h"
#include "records/step_due_vocabulary.h"

namespace tovira {
namespace {

// The tokens of a next step's text.
struct Word {
    std::string text;  // a run of letters, lower case
    friend bool operator==(const Word&, const Word&) = default;
};
struct Number {
    int value = 0;         // one to four digits
    bool ordinal = false;  // an ordinal suffix followed: "5-го", "21st"
    friend bool operator==(const Number&, const Number&) = default;
};
struct Time {
    int hour = 0;
    int minute = 0;
    friend bool operator==(const Time&, const Time&) = default;
};
struct NumericDate {
    int day = 0;
    int month = 0;
    std::optional<int> year;  // as written: 25 is not yet 2025
    friend bool operator==(const NumericDate&, const NumericDate&) = default;
};
using Token = std::variant<Word, Number, Time, NumericDate>;

// Clock time, numeric date (the month always has two digits, and no digit or
// dot may follow: "15.03." is two numbers), number with an optional ordinal
// suffix, run of letters; everything else separates tokens.
constexpr std::string_view tokenPattern =
    R"((\d{1,2}):(\d{2})(?!\d)|(\d{1,2})[./](\d{2})(?:[./](\d{4}|\d{2}))?(?![\d.])|(\d{1,4})(?:-?(?:го|ого|ге|те|е|st|nd|rd|th)(?!\p{L}))?(?!\d)|\p{L}+)";

const Regex& tokenRegex() {
    // A pattern that does not compile is a defect of the program, not of the
    // text: it ends the process, with ICU's complaint as the last word.
    static const Regex regex = []() noexcept { return Regex(tokenPattern); }();
    return regex;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// \d takes the decimal digits of every script, and Unicode assigns each
// script's digits as ten consecutive code points from zero to nine.
int digitValue(char32_t digit) {
    if (digit >= U'0' && digit <= U'9') return static_cast<int>(digit - U'0');
    char32_t zero = digit;
    while (zero > 0 && Text::isDecimalDigit(zero - 1)) --zero;
    return static_cast<int>((digit - zero) % 10);
}

int decimalValue(std::string_view digits) {
    int value = 0;
    for (char32_t digit : Text::codePoints(digits)) value = value * 10 + digitValue(digit);
    return value;
}

std::vector<Token> tokenize(std::string_view text) {
    std::string normalized = Text::lowercased(text);
    replaceAll(normalized, "∶", ":");
    replaceAll(normalized, "ё", "е");
    // "п'ятниця", "п’ятниця" and "пʼятниця" are one word: "пятниця".
    for (std::string_view apostrophe : {"'", "’", "ʼ", "`"}) replaceAll(normalized, apostrophe, "");

    std::vector<Token> tokens;
    for (const RegexMatch& match : tokenRegex().allMatches(normalized)) {
        auto group = [&](std::size_t n) { return match.group(normalized, n); };
        if (group(1) && group(2)) {
            tokens.emplace_back(Time{decimalValue(*group(1)), decimalValue(*group(2))});
        } else if (group(3) && group(4)) {
            std::optional<int> year;
            if (auto written = group(5)) year = decimalValue(*written);
            tokens.emplace_back(NumericDate{decimalValue(*group(3)), decimalValue(*group(4)), year});
        } else if (auto digits = group(6)) {
            tokens.emplace_back(Number{decimalValue(*digits), match.range().size() > digits->size()});
        } else {
            tokens.emplace_back(Word{std::string(match.range().in(normalized))});
        }
    }
    return tokens;
}

// A calendar step, or none when the calendar cannot take it: the caller puts
// its fallback in place, so a strange date never stops the reading.
template <typename Operation>
auto attempt(Operation operation) -> std::optional<decltype(operation())> {
    try {
        return operation();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Date> earliest(const std::vector<Date>& dates) {
    if (dates.empty()) return std::nullopt;
    return *std::min_element(dates.begin(), dates.end());
}

// The moment relative words are read from, and the start of its day.
struct Reference {
    Date moment;
    Date day;
    DateComponents dayFields;
};

// One reading of one text: the candidates it collects and the time slot.
class Reader {
public:
    Reader(const std::vector<Token>& tokens, const Reference& reference, const Calendar& calendar)
        : tokens_(tokens), reference_(reference.moment), referenceDay_(reference.day),
          referenceFields_(reference.dayFields), calendar_(calendar) {}

    std::optional<StepDue> read() {
        for (std::size_t i = 0; i < tokens_.size();) {
            if (auto length = readPhrase(i)) {
                i += *length;
                continue;
            }
            i += std::visit([&](const auto& token) { return readToken(token, i); }, tokens_[i]);
        }
        return choose();
    }

private:
    using Vocabulary = StepDueVocabulary;

    const Token* tokenAt(std::ptrdiff_t i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= tokens_.size()) return nullptr;
        return &tokens_[static_cast<std::size_t>(i)];
    }

    // Empty when token i is no word: an empty text is in no vocabulary.
    std::string_view wordAt(std::ptrdiff_t i) const {
        const Token* token = tokenAt(i);
        if (!token) return {};
        const Word* word = std::get_if<Word>(token);
        return word ? std::string_view(word->text) : std::string_view();
    }

    bool wordIn(const Vocabulary::Words& words, std::ptrdiff_t i) const { return words.contains(wordAt(i)); }

    std::optional<std::size_t> phraseLengthAt(const Vocabulary::Phrases& phrases, std::size_t i) const {
        for (const auto& phrase : phrases) {
            bool matches = true;
            for (std::size_t k = 0; k < phrase.size() && matches; ++k) {
                matches = wordAt(static_cast<std::ptrdiff_t>(i + k)) == phrase[k];
            }
            if (matches) return phrase.size();
        }
        return std::nullopt;
    }

    std::optional<int> hourAt(int value, std::ptrdiff_t i) const {
        if (value > 23) return std::nullopt;
        const std::string_view next = wordAt(i + 1);
        // "p.m." and "a.m." come as two words each.
        const bool pm = words_.pmWords.contains(next) || (next == "p" && wordAt(i + 2) == "m");
        const bool am = words_.amWords.contains(next) || (next == "a" && wordAt(i + 2) == "m");
        const bool candidate = wordIn(words_.hourPrepositions, i - 1) || pm || am ||
                               (wordIn(words_.weakHourPrepositions, i - 1) && words_.hourWords.contains(next));
        if (!candidate) return std::nullopt;
        if (words_.dayOfMonthWords.contains(next) || words_.monthWords.contains(next) ||
            words_.minuteWords.contains(next)) {
            return std::nullopt;
        }
        if (pm) return value < 12 ? value + 12 : value;
        if (am) return value == 12 ? 0 : value;
        // Without am or pm, 1 to 7 are afternoon hours ("о 3" is 15:00) and
        // the rest stand as written ("о 8" is 08:00).
        return value >= 1 && value <= 7 ? value + 12 : value;
    }

    struct Found {
        int value = 0;
        std::size_t used = 0;  // tokens taken
    };

    std::optional<Found> monthAt(std::ptrdiff_t i) const {
        if (auto month = Vocabulary::value(words_.monthWords, wordAt(i))) return Found{*month, 1};
        if (wordAt(i) == "of") {  // "5th of March"
            if (auto month = Vocabulary::value(words_.monthWords, wordAt(i + 1))) return Found{*month, 2};
        }
        return std::nullopt;
    }

    std::optional<int> ordinalValue(std::string_view word) const {
        if (auto value = Vocabulary::value(words_.ordinalWords, word)) return value;
        // Ukrainian and Russian endings get mixed: "одинадцатого" is 11.
        for (auto [from, to] : {std::pair{"ятого", "атого"}, std::pair{"атого", "ятого"}}) {
            if (word.find(from) == std::string_view::npos) continue;
            std::string respelled(word);
            replaceAll(respelled, from, to);
            if (auto value = Vocabulary::value(words_.ordinalWords, respelled)) return value;
        }
        return std::nullopt;
    }

    std::optional<Found> dayOfMonthAt(std::ptrdiff_t i) const {
        const Token* token = tokenAt(i);
        if (!token) return std::nullopt;
        if (const Word* word = std::get_if<Word>(token)) {
            if (auto tens = Vocabulary::value(words_.tensWords, word->text)) {
                if (auto unit = ordinalValue(wordAt(i + 1)); unit && *unit <= 9) {
                    return Found{*tens + *unit, 2};  // "двадцять п'ятого", "thirty first"
                }
            }
            if (auto value = ordinalValue(word->text)) return Found{*value, 1};
            return std::nullopt;
        }
        if (const Number* number = std::get_if<Number>(token); number && number->value >= 1 && number->value <= 31) {
            return Found{number->value, 1};
        }
        return std::nullopt;
    }

    std::optional<Date> resolveDate(int day, std::optional<int> month = {}, std::optional<int> year = {}) const {
        DateComponents fields{.year = referenceFields_.year, .month = referenceFields_.month, .day = day};
        if (month) fields.month = *month;
        if (year) fields.year = *year < 100 ? *year + 2000 : *year;
        const std::optional<Date> date = attempt([&] { return calendar_.date(fields); });
        if (!date) return std::nullopt;
        // The calendar carries a day beyond the month over into the next one;
        // "31.04" names no day at all.
        const auto built = attempt([&] { return calendar_.components(*date); });
        if (!built || built->day != day) return std::nullopt;
        if (year) return date;
        if (month) {
            // A day and month well in the past mean next year's.
            if (*date < plusDays(referenceDay_, -60)) return plusMonths(*date, 12).value_or(*date);
            return date;
        }
        if (*date < referenceDay_) return plusMonths(*date, 1).value_or(*date);
        return date;
    }

    Date plusDays(Date date, int days) const {
        return attempt([&] { return calendar_.addingDays(date, days); }).value_or(date);
    }
    std::optional<Date> plusMonths(Date date, int months) const {
        return attempt([&] { return calendar_.addingMonths(date, months); });
    }

    // Weeks start on Monday, whatever the calendar's locale says. Most texts
    // name no week, so it is worked out only when one does.
    Date referenceWeekStart() {
        if (!weekStart_) weekStart_ = plusDays(referenceDay_, -mondayFirst(referenceFields_.weekday));
        return *weekStart_;
    }

    // Monday 0 … Sunday 6, from the calendar's 1 = Sunday … 7 = Saturday.
    static int mondayFirst(int weekday) { return (weekday + 5) % 7; }

    void fillSlot(int hour, int minute) {
        if (!slot_) slot_ = Time{hour, minute};
    }

    std::optional<std::size_t> readPhrase(std::size_t i) {
        if (auto length = phraseLengthAt(words_.endOfDayPhrases, i)) {
            dayDates_.push_back(referenceDay_);
            return length;
        }
        if (auto length = phraseLengthAt(words_.endOfWeekPhrases, i)) {
            // On a weekend the week's end is its Sunday.
            const Date friday = plusDays(referenceWeekStart(), 4);
            dayDates_.push_back(friday >= referenceDay_ ? friday : plusDays(referenceWeekStart(), 6));
            return length;
        }
        if (auto length = phraseLengthAt(words_.endOfMonthPhrases, i)) {
            if (auto last = lastDayOfMonth()) dayDates_.push_back(*last);
            return length;
        }
        if (auto length = phraseLengthAt(words_.nextDayPhrases, i)) {
            dayDates_.push_back(plusDays(referenceDay_, 1));
            return length;
        }
        if (auto length = phraseLengthAt(words_.nextWeekPhrases, i)) {
            weekDates_.push_back(plusDays(referenceWeekStart(), 7));
            return length;
        }
        if (auto length = phraseLengthAt(words_.thisWeekPhrases, i)) {
            weekDates_.push_back(referenceWeekStart());
            return length;
        }
        return std::nullopt;
    }

    std::optional<Date> lastDayOfMonth() const {
        return attempt([&] {
            const Date nextMonth =
                calendar_.date({.year = referenceFields_.year, .month = referenceFields_.month + 1, .day = 1});
            return calendar_.addingDays(nextMonth, -1);
        });
    }

    std::size_t readToken(const Time& time, std::size_t) {
        if (time.hour <= 23 && time.minute <= 59) fillSlot(time.hour, time.minute);
        return 1;
    }

    std::size_t readToken(const NumericDate& date, std::size_t i) {
        const auto at = static_cast<std::ptrdiff_t>(i);
        const bool couldBeTime = !date.year && date.day <= 23 && date.month <= 59;
        // "о 10.30", "at 9.15": a time even when one was found before.
        if (couldBeTime && wordIn(words_.timePrepositions, at - 1)) {
            fillSlot(date.day, date.month);
            return 1;
        }
        if (date.month >= 1 && date.month <= 12) {
            if (auto resolved = resolveDate(date.day, date.month, date.year)) {
                explicitDates_.push_back(*resolved);
                return 1;
            }
        }
        if (couldBeTime) fillSlot(date.day, date.month);  // "в 15.30"
        return 1;
    }

    std::size_t readToken(const Number& number, std::size_t i) {
        const auto at = static_cast<std::ptrdiff_t>(i);
        if (auto hour = hourAt(number.value, at)) {
            fillSlot(*hour, 0);
            return 1;
        }
        if (auto month = monthAt(at + 1)) {  // "15 березня", "5 of may"
            if (auto date = resolveDate(number.value, month->value)) explicitDates_.push_back(*date);
            return 1 + month->used;
        }
        // "15 числа", "до 15-го", "by the 5th", but not "до 3-го кварталу".
        if (wordIn(words_.dayOfMonthWords, at + 1) ||
            (number.ordinal && wordIn(words_.datePrepositions, at - 1) && !wordIn(words_.nonDateUnits, at + 1))) {
            if (auto date = resolveDate(number.value)) dayDates_.push_back(*date);
        }
        return 1;
    }

    std::size_t readToken(const Word& word, std::size_t i) {
        const auto at = static_cast<std::ptrdiff_t>(i);
        const std::string_view w = word.text;
        if (auto month = Vocabulary::value(words_.monthWords, w)) {  // "march 5th", "травня першого"
            if (auto day = dayOfMonthAt(at + 1)) {
                if (auto date = resolveDate(day->value, *month)) explicitDates_.push_back(*date);
                return 1 + day->used;
            }
        }
        if (auto day = dayOfMonthAt(at)) {
            const auto after = at + static_cast<std::ptrdiff_t>(day->used);
            if (auto month = monthAt(after)) {  // "п'ятого травня", "twenty first of june"
                if (auto date = resolveDate(day->value, month->value)) explicitDates_.push_back(*date);
                return day->used + month->used;
            }
            if (wordIn(words_.dayOfMonthWords, after)) {  // "двадцятого числа"
                if (auto date = resolveDate(day->value)) {
                    dayDates_.push_back(*date);
                    return day->used + 1;
                }
            }
        }
        std::optional<int> weekday = Vocabulary::value(words_.weekdayWords, w);
        // "среды" is also a plural noun; only "до среды" means Wednesday.
        if (!weekday && w == "среды" && wordAt(at - 1) == "до") weekday = 4;
        if (weekday) {
            dayDates_.push_back(weekdayDate(*weekday, at));
            return 1;
        }
        if (auto offset = Vocabulary::value(words_.relativeDayWords, w)) {
            if (w == "tomorrow" && wordAt(at - 1) == "after" && wordAt(at - 2) == "day") offset = 2;
            dayDates_.push_back(plusDays(referenceDay_, *offset));
            return 1;
        }
        if (w == "через" || w == "in") readSpan(at);
        // The count and the unit are looked at again and yield nothing more.
        return 1;
    }

    Date weekdayDate(int weekday, std::ptrdiff_t at) {
        const int place = mondayFirst(weekday);
        if (wordIn(words_.nextWords, at - 1)) return plusDays(referenceWeekStart(), place + 7);
        if (wordIn(words_.thisWords, at - 1)) {
            const Date thisWeeks = plusDays(referenceWeekStart(), place);
            if (thisWeeks >= referenceDay_) return thisWeeks;
        }
        // A bare weekday is the next such day: on a Wednesday "у середу" is a
        // week away.
        const int today = mondayFirst(referenceFields_.weekday);
        const int ahead = (place - today + 7) % 7;
        return plusDays(referenceDay_, ahead == 0 ? 7 : ahead);
    }

    // "через 2 дні", "через тиждень", "in three weeks".
    void readSpan(std::ptrdiff_t at) {
        int count = 1;
        std::string_view unit = wordAt(at + 1);
        const Token* next = tokenAt(at + 1);
        const Number* number = next ? std::get_if<Number>(next) : nullptr;
        if (number && !number->ordinal && number->value <= 99) {
            count = number->value;
            unit = wordAt(at + 2);
        } else if (auto cardinal = Vocabulary::value(words_.cardinalWords, unit)) {
            count = *cardinal;
            unit = wordAt(at + 2);
        }
        if (words_.dayUnits.contains(unit)) {
            dayDates_.push_back(plusDays(referenceDay_, count));
        } else if (words_.weekUnits.contains(unit)) {
            dayDates_.push_back(plusDays(referenceDay_, 7 * count));
        } else if (words_.monthUnits.contains(unit)) {
            if (auto date = plusMonths(referenceDay_, count)) dayDates_.push_back(*date);
        }
    }

    // The clock time on `day`; a time that a clock change skips moves on to
    // the next one that exists, and of a repeated one the first is meant.
    Date atTime(Date day, Time time) const {
        return attempt([&] {
                   DateComponents fields = calendar_.components(day);
                   fields.hour = time.hour;
                   fields.minute = time.minute;
                   fields.second = 0;
                   return calendar_.date(fields);
               })
            .value_or(day);
    }

    std::optional<StepDue> choose() const {
        // A date written with its month wins over every relative word, even a
        // nearer one.
        std::optional<Date> chosen = earliest(explicitDates_);
        if (!chosen) chosen = earliest(dayDates_);
        if (chosen) {
            if (!slot_) return StepDue{*chosen, StepDue::Precision::day};
            return StepDue{atTime(*chosen, *slot_), StepDue::Precision::time};
        }
        if (auto week = earliest(weekDates_)) return StepDue{*week, StepDue::Precision::week};
        if (!slot_) return std::nullopt;
        // A time alone is its next occurrence: "о 15:00" said at 16:00 means
        // tomorrow.
        Date due = atTime(referenceDay_, *slot_);
        if (due < reference_) due = plusDays(due, 1);
        return StepDue{due, StepDue::Precision::time};
    }

    const StepDueVocabulary& words_ = StepDueVocabulary::shared();
    const std::vector<Token>& tokens_;
    const Date reference_;
    const Date referenceDay_;
    const DateComponents referenceFields_;
    const Calendar& calendar_;
    std::optional<Date> weekStart_;

    std::vector<Date> explicitDates_;
    std::vector<Date> dayDates_;
    std::vector<Date> weekDates_;
    std::optional<Time> slot_;
};

}  // namespace

std::optional<StepDue> StepDue::parse(std::string_view text, Date reference, const Calendar& calendar) {
    if (!std::isfinite(reference.secondsSince2001)) return std::nullopt;
    const std::vector<Token> tokens = tokenize(text);
    if (tokens.empty()) return std::nullopt;
    const std::optional<Reference> from = attempt([&] {
        const Date day = calendar.startOfDay(reference);
        return Reference{reference, day, calendar.components(day)};
    });
    if (!from) return std::nullopt;
    return Reader(tokens, *from, calendar).read();
}

}  // namespace tovira
