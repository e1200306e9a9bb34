#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/main/meeting_actions.h"
#include "ui/meeting/meeting_page_actions.h"

namespace tovira {

// What the meeting page asks of the main window, answered by the window's
// meeting actions: its alerts and its context menu for the meeting shown.
class MainViewPageActions final : public MeetingPageActions {
public:
    explicit MainViewPageActions(MeetingActions& actions) : actions_(actions) {}

    MeetingStore& store() override { return actions_.store(); }
    void setErrorText(std::optional<std::string> text) override { actions_.setErrorText(std::move(text)); }
    void setDeleting(std::optional<Uuid> meetingID) override { actions_.setDeleting(meetingID); }
    std::vector<kit::MenuItem> menuItems(const Meeting&) override { return menu ? menu() : std::vector<kit::MenuItem>(); }

    // The menu of the meeting the window shows now.
    std::function<std::vector<kit::MenuItem>()> menu;

private:
    MeetingActions& actions_;
};

}  // namespace tovira
