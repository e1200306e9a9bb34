#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/date.h"
#include "base/uuid.h"
#include "dictation/dictation.h"
#include "dictation/dictation_key.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"

namespace tovira {

// The main window's "Диктовки" page drawn from plain values: the header
// with the key to hold, a card when dictation is off or lacks its
// permission, and the entries grouped by day.
struct DictationJournalPage {
    struct Day {
        std::string title;
        // Newest first.
        std::vector<Dictation> items;

        friend bool operator==(const Day&, const Day&) = default;
    };
    enum class Status { on, off, needsAccessibility };

    std::vector<Day> days;
    DictationKey key = DictationKey::rightCommand;
    Status status = Status::on;
    // Replaces the text of an empty journal (a search that found nothing).
    std::optional<std::string> emptyText = std::nullopt;
    std::function<void(const Uuid&)> remove = {};
    // Where a row's copy goes.
    std::function<void(const std::string&)> copy = {};
    // The icon of an application by its identifier: an image file, or none
    // for the generic one.
    std::function<std::optional<std::string>(const std::optional<std::string>&)> icon = {};
    const Calendar* calendar = nullptr;

    kit::View body(kit::ViewContext& context) const;
};

// One entry of the journal: its time, text and application, and its copy
// and delete buttons.
struct DictationRow {
    static constexpr double copiedFeedback = 1.5;

    Dictation dictation;
    std::function<void()> remove = {};
    std::function<void(const std::string&)> copy = {};
    std::optional<std::string> icon = std::nullopt;
    std::string time;

    kit::View body(kit::ViewContext& context) const;
};

// The entries whose text or application name contains `query` (ignoring
// case and diacritics, in the interface's locale), grouped by the day title
// of their date seen at `now`, in order.
std::vector<DictationJournalPage::Day> groupByDay(const std::vector<Dictation>& dictations, const std::string& query,
                                                  Date now, const Calendar& calendar);

}  // namespace tovira
