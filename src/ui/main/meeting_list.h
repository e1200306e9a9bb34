#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/date.h"
#include "base/observable.h"
#include "base/uuid.h"
#include "calls/call_recorder.h"
#include "processing/call_processor.h"
#include "records/meeting.h"
#include "records/meeting_store.h"
#include "ui/kit/component.h"
#include "ui/kit/input_event.h"
#include "ui/kit/menu.h"
#include "ui/kit/state.h"
#include "ui/kit/view.h"
#include "ui/main/meeting_actions.h"
#include "ui/main/meeting_list_content.h"
#include "ui/main/meeting_search_index.h"
#include "ui/main/recording_meeting.h"
#include "app/meeting_selection.h"
#include "app/updater.h"
#include "ui/main/recording_row.h"

namespace tovira {

// A meeting's day group in the sidebar.
struct MeetingListDay {
    std::string title;
    std::vector<MeetingListContent::Item> items;

    friend bool operator==(const MeetingListDay&, const MeetingListDay&) = default;
};

// The sidebar column: the running recording, the Today and Dictations
// entries, the meetings by day as the search finds them, and the footer.
// It keeps nothing: every build reads the objects afresh.
struct MeetingList {
    std::reference_wrapper<MeetingStore> store;
    std::reference_wrapper<CallRecorder> recorder;
    std::reference_wrapper<CallProcessor> processor;
    std::reference_wrapper<MeetingActions> actions;
    kit::Binding<std::optional<Uuid>> selection;
    kit::Binding<MeetingSelection::Page> page;
    std::int64_t dictationsToday = 0;
    std::string query = {};
    std::string modelStatus = {};
    std::reference_wrapper<Updater> updater;
    // The folded texts the search compares; without it every keystroke
    // folds every text afresh.
    std::shared_ptr<MeetingSearchIndex> searchIndex = {};
    // The meeting of the recording row, left out of the days.
    std::shared_ptr<const RecordingMeeting> recordingMeeting = {};

    kit::View body(kit::ViewContext& context) const;

    // Where the search looks, as the meeting stands.
    struct Search {
        std::string query;
        std::string locale;
        MeetingSearchIndex* index = nullptr;
    };

    // The recording that starts or runs; none without one.
    static std::optional<RecordingRow::State> recordingState(const std::optional<Date>& startedAt, bool isStarting);
    // Whether the meeting holds `query` in its title, conversation or summary.
    static bool matches(const Meeting& meeting, const Search& search);
    // The summary's texts, one a line; empty without a summary.
    static std::string summarySearchText(const Meeting& meeting);
    // The meetings in store order, grouped by neighbouring equal day titles.
    // `unsaved` are the meetings stopped without their save (the recorder's
    // unsaved stops), which need the user's attention.
    static std::vector<MeetingListDay> days(const std::vector<Meeting>& meetings, const std::optional<Uuid>& hidden,
                                            const Search& search, const std::optional<Uuid>& currentID,
                                            const Calendar& calendar, Date now,
                                            const std::vector<CallRecorder::UnsavedStop>& unsaved = {});
    static std::string emptyText(const std::string& query);
    // The meetings by day, rows built as they scroll into view; `menu` gives
    // a row's context menu.
    static kit::View meetingPart(const std::vector<MeetingListDay>& days, const std::string& emptyText,
                                 const std::optional<Uuid>& selection, const std::function<void(const Uuid&)>& select,
                                 const std::function<std::vector<kit::MenuItem>(const Uuid&)>& menu);
    // The meeting an arrow key chooses; none when the list is empty.
    static std::optional<Uuid> moveSelection(const std::vector<MeetingListDay>& days,
                                             const std::optional<Uuid>& selection, kit::MoveDirection direction);
};

}  // namespace tovira
