/*
 * Composes the detail line of a meeting's row: time of day, duration and, if there is a summary
 * with any, the counts of decisions and steps in the right Ukrainian plural.
 */
#include "ui/main/row_detail.h"

#include <vector>

#include "base/localized.h"
#include "records/app_locale.h"
#include "records/duration_text.h"

namespace tovira {

namespace {

enum class PluralForm { one, few, many };

// The last digit decides, except in the teens: 1 and 21 are one, 3 and 22 are few, while 5, 11, 12
// and 112 are many.
PluralForm ukrainianPluralForm(std::int64_t n) {
    const std::int64_t mod10 = n % 10;
    const std::int64_t mod100 = n % 100;
    if (mod10 == 1 && mod100 != 11) return PluralForm::one;
    if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return PluralForm::few;
    return PluralForm::many;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) {
        // The separator goes in only once there is text, so none leads the line.
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

}  // namespace

std::string decisionCountText(std::int64_t count) {
    // The one and few forms of this word are the same.
    if (ukrainianPluralForm(count) == PluralForm::many) return localized("%lld рішень", count);
    return localized("%lld рішення", count);
}

std::string stepCountText(std::int64_t count) {
    switch (ukrainianPluralForm(count)) {
        case PluralForm::one: return localized("%lld крок", count);
        case PluralForm::few: return localized("%lld кроки", count);
        // The many form leaves the switch for the return below, which gives every path a result.
        case PluralForm::many: break;
    }
    return localized("%lld кроків", count);
}

std::string rowDetail(const Meeting& meeting, const Calendar& calendar) {
    std::vector<std::string> parts{calendar.format(meeting.createdAt, "jm"), durationText(meeting.duration)};
    if (meeting.summary) {
        std::vector<std::string> counts;
        const auto decisions = static_cast<std::int64_t>(meeting.summary->decisions.size());
        const auto steps = static_cast<std::int64_t>(meeting.summary->actions.size());
        // A count of zero is left out, and with both zero the whole part goes. Two decisions and
        // five steps give "2 рішення, 5 кроків".
        if (decisions > 0) counts.push_back(decisionCountText(decisions));
        if (steps > 0) counts.push_back(stepCountText(steps));
        if (!counts.empty()) parts.push_back(joined(counts, ", "));
    }
    return joined(parts, " · ");
}

std::string rowDetail(const Meeting& meeting) { return rowDetail(meeting, appCalendar()); }

}  // namespace tovira
