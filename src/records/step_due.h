#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/calendar.h"
#include "base/date.h"
#include "records/app_locale.h"

namespace tovira {

// The due date a next step names in its wording ("Надіслати договір до
// п'ятниці", "Call back tomorrow at 10:00"), as the meeting page shows it in
// a badge beside the step.
struct StepDue {
    // How much of `date` the text fixed.
    enum class Precision {
        time,  // a day and a clock time, seconds 0
        day,   // the start (00:00) of the due day
        week,  // the start (Monday 00:00) of the due week
    };

    // The badge: its text, and whether the due day (or week) has passed.
    struct Label {
        std::string text;
        bool overdue = false;

        friend bool operator==(const Label&, const Label&) = default;
    };

    Date date;
    Precision precision = Precision::day;

    // The due date `text` names, read in Ukrainian, Russian or English
    // relative to `reference` (the meeting's own date, so that "до п'ятниці"
    // keeps meaning the Friday after the meeting) and counted in `calendar`'s
    // time zone, with weeks starting on Monday whatever its locale says. None
    // when the text names no date and no clock time. Safe to call from many
    // threads at once, each with a calendar of its own.
    static std::optional<StepDue> parse(std::string_view text, Date reference, const Calendar& calendar);

    // The badge as of `now` ("Завтра, 10:00", "Прострочено · …"), computed
    // afresh for every drawing: days and weeks (from Monday) are counted in
    // `calendar`'s time zone, dates are written in `locale` (an ICU locale id).
    Label label(Date now, const Calendar& calendar, const std::string& locale = appLocale()) const;

    friend bool operator==(const StepDue&, const StepDue&) = default;
};

}  // namespace tovira
