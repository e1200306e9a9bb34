#pragma once

#include <optional>

#include "base/observable.h"
#include "base/uuid.h"

namespace tovira {

// What the main window shows: a page and the meeting chosen last. Choosing a
// meeting also turns to its page; clearing the meeting leaves the page.
// Main thread only; nothing of it is stored.
class MeetingSelection {
public:
    enum class Page { today, dictations, meeting };

    const Observable<std::optional<Uuid>>& id() const { return id_; }
    const Observable<Page>& page() const { return page_; }

    void setID(std::optional<Uuid> id) {
        id_.set(id);
        if (id && page_.get() != Page::meeting) page_.set(Page::meeting);
    }
    void setPage(Page page) { page_.set(page); }

private:
    Observable<std::optional<Uuid>> id_;
    Observable<Page> page_{Page::today};
};

}  // namespace tovira
