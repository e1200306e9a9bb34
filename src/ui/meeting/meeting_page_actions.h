#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "records/meeting.h"
#include "ui/kit/menu.h"

namespace tovira {

class MeetingStore;

// What the meeting page asks of the main window's meeting actions: the
// store, the window's error alert and delete confirmation, and the meeting
// items of the header's menu (rename, reveal, export, delete). The main
// window implements it over its own actions object.
class MeetingPageActions {
public:
    virtual ~MeetingPageActions() = default;
    virtual MeetingStore& store() = 0;
    // A present text is shown in the window's "Не вдалося" alert.
    virtual void setErrorText(std::optional<std::string> text) = 0;
    // A present id makes the window ask to confirm deleting that meeting.
    virtual void setDeleting(std::optional<Uuid> meetingID) = 0;
    // "Перейменувати…", "Показати у Finder", "Зберегти як Markdown…", a
    // divider, "Видалити зустріч…".
    virtual std::vector<kit::MenuItem> menuItems(const Meeting& meeting) = 0;
};

}  // namespace tovira
