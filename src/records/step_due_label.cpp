#include "records/step_due.h"

#include <string>
#include <string_view>

#include "base/localized.h"

namespace tovira {

StepDue::Label StepDue::label(Date now, const Calendar& calendar, const std::string& locale) const {
    const Date today = calendar.startOfDay(now);
    const Date dueDay = calendar.startOfDay(date);
    // The fields come from the user's calendar and time zone, the words and
    // their arrangement from the application locale.
    auto format = [&](std::string_view skeleton) {
        if (calendar.locale() == locale) return calendar.format(date, skeleton);
        return Calendar(locale, calendar.timeZone()).format(date, skeleton);
    };

    if (precision == Precision::week) {
        // Weeks start on Monday, whatever the calendar's locale says.
        const int sinceMonday = (calendar.components(today).weekday + 5) % 7;
        const Date weekStart = calendar.addingDays(today, -sinceMonday);
        if (dueDay < weekStart) return {localized("Прострочено"), true};
        if (dueDay == weekStart) return {localized("Цього тижня"), false};
        if (dueDay == calendar.addingDays(weekStart, 7)) return {localized("Наступного тижня"), false};
        return {localized("Тиждень з %@", format("dMMMM")), false};
    }

    std::string text;
    if (dueDay == today) {
        text = localized("Сьогодні");
    } else if (dueDay == calendar.addingDays(today, 1)) {
        text = localized("Завтра");
    } else {
        text = format("EEEdMMM");
    }
    if (precision == Precision::time) text += ", " + format("jmm");
    // A time earlier today is not overdue yet: only a day that has ended is.
    if (dueDay < today) return {localized("Прострочено · %@", text), true};
    return {text, false};
}

}  // namespace tovira
