#pragma once

#include <optional>

#include "base/observable.h"
#include "base/uuid.h"

namespace tovira {

// The main window's navigation: which page its detail area shows and, for
// the meeting page, which meeting. Whoever wants a meeting shown sets `id`;
// the page follows by itself. One for the run, never stored. Main thread only.
class MeetingSelection final {
public:
    enum class Page { today, dictations, meeting };

    MeetingSelection() = default;
    MeetingSelection(const MeetingSelection&) = delete;
    MeetingSelection& operator=(const MeetingSelection&) = delete;

    const Observable<std::optional<Uuid>>& id() const { return id_; }
    const Observable<Page>& page() const { return page_; }

    // A meeting turns the page to that meeting's, even when it was already
    // the chosen one; no meeting leaves the page as it is.
    void setID(std::optional<Uuid> id);
    void setPage(Page page) { page_.set(page); }

private:
    Observable<std::optional<Uuid>> id_;
    Observable<Page> page_{Page::today};
};

}  // namespace tovira
