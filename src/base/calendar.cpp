/*
 * Handles dates in two separate ways: Calendar works in a locale and time zone through ICU, while
 * Iso8601 turns UTC text into dates and back with plain integer arithmetic. Most Calendar methods
 * load their date into one ICU calendar through at, then read or move its fields there, so even
 * const calls overwrite shared state and one object must not be used from two threads at once.
 * Formatting goes from a skeleton to a locale's pattern to a formatter, with patterns and
 * formatters cached per thread.
 */
#include "base/calendar.h"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace tovira {
namespace {

void checkIcu(UErrorCode status, const char* operation) {
    // ICU calls do nothing when handed a status that already failed, so a run of them can share
    // one status and be checked once at the end. Warnings pass, as only errors count as failure.
    if (U_FAILURE(status)) throw std::runtime_error(std::string(operation) + ": " + u_errorName(status));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

double toIcuMillis(Date date) { return date.unixSeconds() * 1000.0; }
Date fromIcuMillis(double millis) { return Date::fromUnixSeconds(millis / 1000.0); }

// Formats follow the Gregorian calendar even in locales whose default is
// another one (th_TH would otherwise count Buddhist years).
icu::Locale gregorianLocale(const std::string& locale) {
    icu::Locale result(locale.c_str());
    UErrorCode status = U_ZERO_ERROR;
    result.setKeywordValue("calendar", "gregorian", status);
    checkIcu(status, "locale");
    return result;
}

// Pattern generators and formatters are costly to build; each thread keeps
// those it has used. The number of locales, skeletons and patterns in use is
// small, so the caches are only emptied if something floods them.
template <typename Value>
void keepSmall(std::map<std::string, Value, std::less<>>& cache) {
    // Called before an insertion, so the new entry survives the clearing. A cache can thus reach
    // 257 entries before the next new key empties it.
    if (cache.size() > 256) cache.clear();
}

// A skeleton names the wanted fields and the locale decides their order and punctuation: "yMMMd"
// gives "MMM d, y" in American English but "d. MMM y" in German. The generator is consulted only
// when the pattern is not cached yet.
std::string bestPattern(const std::string& locale, std::string_view skeleton) {
    thread_local std::map<std::string, std::unique_ptr<icu::DateTimePatternGenerator>, std::less<>> generators;
    thread_local std::map<std::string, std::string, std::less<>> patterns;
    std::string key = locale + '|' + std::string(skeleton);
    if (auto found = patterns.find(key); found != patterns.end()) return found->second;

    auto generator = generators.find(locale);
    if (generator == generators.end()) {
        keepSmall(generators);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> made(
            icu::DateTimePatternGenerator::createInstance(gregorianLocale(locale), status));
        checkIcu(status, "date pattern generator");
        generator = generators.emplace(locale, std::move(made)).first;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The length is passed along because a string_view need not end in a null character.
    icu::UnicodeString pattern =
        generator->second->getBestPattern(icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(),
                                                                                       static_cast<int32_t>(skeleton.size()))),
                                          status);
    checkIcu(status, "date pattern generator");
    keepSmall(patterns);
    return patterns.emplace(std::move(key), toUtf8(pattern)).first->second;
}

// The reference belongs to the calling thread's cache and holds only until a later call there
// empties it, so use it at once and do not store it.
icu::SimpleDateFormat& formatter(const std::string& locale, std::string_view pattern) {
    thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> formatters;
    std::string key = locale + '|' + std::string(pattern);
    if (auto found = formatters.find(key); found != formatters.end()) return *found->second;
    keepSmall(formatters);
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        gregorianLocale(locale), status);
    checkIcu(status, "date format");
    return *formatters.emplace(std::move(key), std::move(made)).first->second;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too: year -1 gives (-1 - 399) / 400 = -1, where plain
    // division would give 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // The fraction yields the days before each month counted from March: 0 for March, 31 for
    // April, 61 for May.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the shifted year is 1969, so era 4, year 369 and day 306 of that year; the
    // day of the era is 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    // Shifts the count to start at 0000-03-01, the origin daysFromCivil works from.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out so that dividing by 365 gives the year. Day 135080 of an era becomes
    // 135080 - 92 + 3 - 0 = 134991, hence year 369.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of daysFromCivil: day 306 gives (1530 + 2) / 153 = 10, which is
    // January, counted from March as 0.
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// The month must be 1 to 12, since it indexes the table. A century is a leap year only when
// divisible by 400: February has 28 days in 1900 and 29 in 2000.
unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

}  // namespace

Calendar::Calendar(std::string locale, std::string timeZone)
    : locale_(std::move(locale)), timeZone_(std::move(timeZone)) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone_)));
    // ICU answers an unrecognised name with its unknown zone rather than an error, which would
    // otherwise pass silently as GMT.
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        throw std::invalid_argument("unknown time zone \"" + timeZone_ + "\"");
    }
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone, hence the release.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale(locale_.c_str()), status);
    checkIcu(status, "calendar");
    // Of a wall time that occurs twice (clocks set back) the first is meant,
    // so the start of such a day is its real first moment.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    // A wall time that clocks jump over becomes the first valid moment after it: when 02:00 jumps
    // to 03:00, 02:30 means 03:00. A day whose midnight is skipped therefore starts at 01:00.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar_ = std::move(calendar);
}

Calendar::~Calendar() = default;

// The clone carries the zone and the wall time options along, and gives the copy its own state, so
// using one object never disturbs the other.
Calendar::Calendar(const Calendar& other)
    : locale_(other.locale_), timeZone_(other.timeZone_), calendar_(other.calendar_->clone()) {}

Calendar& Calendar::operator=(const Calendar& other) {
    if (this != &other) {
        locale_ = other.locale_;
        timeZone_ = other.timeZone_;
        calendar_.reset(other.calendar_->clone());
    }
    return *this;
}

// A moved-from Calendar has no ICU calendar left and may only be assigned to or destroyed.
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;

std::string Calendar::currentTimeZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    // A host zone that cannot be determined becomes UTC, a name the constructor accepts.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return "UTC";
    icu::UnicodeString id;
    zone->getID(id);
    return toUtf8(id);
}

// Returns the shared calendar, so the reference shows this date only until the next call that sets
// it. Rounding down rather than towards zero keeps moments before 1970 in their own millisecond:
// -0.5 becomes -1.
icu::Calendar& Calendar::at(Date date) const {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(std::floor(toIcuMillis(date)), status);
    checkIcu(status, "calendar");
    return *calendar_;
}

DateComponents Calendar::components(Date date) const {
    icu::Calendar& calendar = at(date);
    UErrorCode status = U_ZERO_ERROR;
    DateComponents result;
    // The extended year runs on through zero into negative numbers, so no separate era is needed.
    result.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0. Its weekdays run from 1 for Sunday to 7 for Saturday.
    result.month = calendar.get(UCAL_MONTH, status) + 1;
    result.day = calendar.get(UCAL_DATE, status);
    result.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    result.minute = calendar.get(UCAL_MINUTE, status);
    result.second = calendar.get(UCAL_SECOND, status);
    result.weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
    checkIcu(status, "calendar");
    return result;
}

Date Calendar::date(const DateComponents& components) const {
    // Without this, milliseconds and other fields of the last date used would leak into the
    // result. ICU is lenient by default, so fields out of range carry over: day 32 of January is 1
    // February. The weekday is not consulted.
    calendar_->clear();
    calendar_->set(UCAL_EXTENDED_YEAR, components.year);
    calendar_->set(UCAL_MONTH, components.month - 1);
    calendar_->set(UCAL_DATE, components.day);
    calendar_->set(UCAL_HOUR_OF_DAY, components.hour);
    calendar_->set(UCAL_MINUTE, components.minute);
    calendar_->set(UCAL_SECOND, components.second);
    UErrorCode status = U_ZERO_ERROR;
    double millis = calendar_->getTime(status);
    checkIcu(status, "calendar");
    return fromIcuMillis(millis);
}

Date Calendar::startOfDay(Date date) const {
    icu::Calendar& calendar = at(date);
    UErrorCode status = U_ZERO_ERROR;
    // The fields are copied out first, because date clears the very calendar they are read from.
    const int32_t year = calendar.get(UCAL_EXTENDED_YEAR, status);
    const int32_t month = calendar.get(UCAL_MONTH, status);
    const int32_t day = calendar.get(UCAL_DATE, status);
    checkIcu(status, "calendar");
    return this->date({.year = year, .month = month + 1, .day = day});
}

Date Calendar::adding(Date date, int field, int amount) const {
    const double millis = toIcuMillis(date);
    icu::Calendar& calendar = at(date);
    UErrorCode status = U_ZERO_ERROR;
    // Works on local fields, not on a fixed span of time. A day added across a clock change keeps
    // the wall time, and a month added to 31 January lands on the last day of February.
    calendar.add(static_cast<UCalendarDateFields>(field), amount, status);
    const double moved = calendar.getTime(status);
    checkIcu(status, "calendar");
    // ICU keeps whole milliseconds; the fraction below them is carried over.
    return fromIcuMillis(moved + (millis - std::floor(millis)));
}

Date Calendar::addingDays(Date date, int days) const { return adding(date, UCAL_DATE, days); }

Date Calendar::addingMonths(Date date, int months) const { return adding(date, UCAL_MONTH, months); }

bool Calendar::isSameDay(Date a, Date b) const { return daysBetween(a, b) == 0; }

int Calendar::daysBetween(Date from, Date to) const {
    // Julian day numbers count local calendar days, so a day that is 23 or 25
    // hours long, or one that begins at 01:00, still counts as one.
    UErrorCode status = U_ZERO_ERROR;
    // Each day number is copied out before the next call to at, as both calls return the same
    // calendar. From 23:59 to 00:01 the next day counts 1, and the result is negative when the
    // second date is on an earlier day.
    const int32_t first = at(from).get(UCAL_JULIAN_DAY, status);
    const int32_t second = at(to).get(UCAL_JULIAN_DAY, status);
    checkIcu(status, "calendar");
    return second - first;
}

std::string Calendar::format(Date date, std::string_view skeleton) const {
    return formatPattern(date, bestPattern(locale_, skeleton));
}

std::string Calendar::formatPattern(Date date, std::string_view pattern) const {
    // The cache key needs no time zone, since the zone comes with the calendar passed below;
    // calendars of one locale share a formatter across zones.
    icu::SimpleDateFormat& format = formatter(locale_, pattern);
    icu::UnicodeString out;
    icu::FieldPosition position;
    // Formatting with our calendar takes its time zone along.
    format.format(at(date), out, position);
    return toUtf8(out);
}

std::string Iso8601::format(Date date) {
    const auto seconds = static_cast<std::int64_t>(std::floor(date.unixSeconds()));
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates towards zero, so times before 1970 need a borrowed day. Half a second
    // before the epoch floors to -1: days 0 and rest -1 become days -1 and rest 86399, which is
    // 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char buffer[48];
    // Four digits are a minimum for the year. One past 9999 prints longer, and parse refuses such
    // text by its length.
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(year), month,
                  day, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return buffer;
}

std::optional<Date> Iso8601::parse(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    // Exactly one shape is taken: fractions of a second, numeric offsets and lower-case letters
    // are refused. Once the loop below has passed, number can rely on finding digits.
    if (text.size() != shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // The month is checked before daysInMonth looks it up. 2023-02-29 is refused, as are hour 24
    // and a leap second written as 60.
    if (month < 1 || month > 12 || day < 1 || day > static_cast<int>(daysInMonth(year, static_cast<unsigned>(month))) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return Date::fromUnixSeconds(static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second));
}

}  // namespace tovira
