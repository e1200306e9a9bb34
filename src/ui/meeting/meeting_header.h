#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/date.h"
#include "records/meeting.h"
#include "ui/kit/menu.h"
#include "ui/kit/view.h"
#include "ui/meeting/meeting_copy.h"

namespace tovira {

class MeetingPageActions;
class Pasteboard;

// The top of the meeting page: the title, the chips, the chatbot copy
// button and the more-actions menu.
struct MeetingHeader {
    struct Chip {
        std::string text;
        bool isType = false;

        friend bool operator==(const Chip&, const Chip&) = default;
    };

    Meeting meeting;
    bool isSummarizing = false;
    MeetingPageActions* actions = nullptr;
    std::function<void(std::optional<std::string>)> rewrite;
    Pasteboard* pasteboard = nullptr;

    // Date and time (the year only outside `now`'s year), the duration when
    // above 0, the speakers when any line has one, the meeting type while
    // the summary is current.
    static std::vector<Chip> chips(const Meeting& meeting, Date now, const Calendar& calendar);
    // The menu behind "Ще дії"; `copy` makes one kind.
    static std::vector<kit::MenuItem> menu(const Meeting& meeting, bool isSummarizing, MeetingPageActions* actions,
                                           const std::function<void(std::optional<std::string>)>& rewrite,
                                           const std::function<void(MeetingCopy)>& copy);

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
