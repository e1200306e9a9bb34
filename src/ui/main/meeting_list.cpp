/*
 * Builds the sidebar from the current state of the store, recorder, processor and updater. The
 * meetings are filtered and grouped into days, then flattened into one lazy list of headers and
 * rows, below the recording row and the two fixed entries. Arrow keys run the same filtering and
 * grouping again when pressed, so they step through the meetings in the order the list shows them.
 * Choosing a row or a page writes to the selection or page binding.
 */
#include "ui/main/meeting_list.h"

#include <algorithm>

#include "base/clock.h"
#include "base/localized.h"
#include "base/text.h"
#include "records/app_locale.h"
#include "records/day_title.h"
#include "ui/kit/kit.h"
#include "ui/main/day_header.h"
#include "ui/main/dictations_row.h"
#include "ui/main/meeting_list_row.h"
#include "ui/main/on_this_mac.h"
#include "ui/main/row_status.h"
#include "ui/main/today_row.h"
#include "ui/main/update_badge.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

// A start time wins over the starting flag, so a recording that already has one counts as running
// even if the flag is still set.
std::optional<RecordingRow::State> MeetingList::recordingState(const std::optional<Date>& startedAt, bool isStarting) {
    if (startedAt) return RecordingRow::State::recording(*startedAt);
    if (isStarting) return RecordingRow::State::starting();
    return std::nullopt;
}

// The newline before each point keeps the last word of one text from running into the first word
// of the next.
std::string MeetingList::summarySearchText(const Meeting& meeting) {
    if (!meeting.summary) return {};
    const MeetingSummary& summary = *meeting.summary;
    std::string text = summary.overview;
    const auto add = [&](const std::vector<SummaryPoint>& points) {
        for (const SummaryPoint& point : points) text += "\n" + point.text;
    };
    if (summary.overviewPoints) add(*summary.overviewPoints);
    add(summary.decisions);
    add(summary.actions);
    add(summary.questions);
    return text;
}

bool MeetingList::matches(const Meeting& meeting, const Search& search) {
    // With an index its answer is final; the direct comparison below serves only callers that pass
    // none.
    if (search.index) return search.index->matches(meeting, search.query, search.locale);
    const auto contains = [&](std::string_view text) {
        return tovira::Text::localizedStandardContains(text, search.query, search.locale);
    };
    // Cheapest first: the conversation is joined only when the title misses,
    // the summary only when the conversation misses too.
    return contains(meeting.title) || contains(meeting.transcriptText()) || contains(summarySearchText(meeting));
}

// Makes one pass in store order and compares each day title with the last group only. Titles A, A,
// B give two groups of two and one; A, B, A would give three, so the grouping relies on meetings
// of one day standing together. A day whose meetings are all hidden or filtered out gets no group,
// and so no header.
std::vector<MeetingListDay> MeetingList::days(const std::vector<Meeting>& meetings, const std::optional<Uuid>& hidden,
                                              const Search& search, const std::optional<Uuid>& currentID,
                                              const Calendar& calendar, Date now,
                                              const std::vector<CallRecorder::UnsavedStop>& unsaved) {
    std::vector<MeetingListDay> days;
    for (const Meeting& meeting : meetings) {
        // The hidden meeting is left out whatever the search says, since the recording row already
        // stands for it.
        if (hidden && meeting.id == *hidden) continue;
        // An empty query keeps every meeting and skips the text comparison altogether.
        if (!search.query.empty() && !matches(meeting, search)) continue;
        // Still in stage recording on disk, but stopped: it waits for no
        // processing until the next launch repairs it.
        const bool stoppedUnsaved =
            meeting.stage == ProcessingStage::recording &&
            std::any_of(unsaved.begin(), unsaved.end(),
                        [&](const CallRecorder::UnsavedStop& stop) { return stop.meetingID == meeting.id; });
        MeetingListContent::Item item{
            meeting.id, meeting.title,
            stoppedUnsaved ? MeetingListContent::Status::attention(localized("Потрібна увага"))
                           : rowStatus(meeting, currentID, calendar)};
        std::string title = dayTitle(meeting.createdAt, now, calendar);
        if (!days.empty() && days.back().title == title) {
            days.back().items.push_back(std::move(item));
        } else {
            days.push_back({std::move(title), {std::move(item)}});
        }
    }
    return days;
}

// Tells an empty store from a search without hits: the first text says there are no recordings
// yet, the second that nothing was found.
std::string MeetingList::emptyText(const std::string& query) {
    return localized(query.empty() ? "Ще немає записів" : "Нічого не знайдено");
}

// Flattens the days into one row of ids and steps by one, stopping at both ends. With ids a, b, c,
// down from b gives c, down from c stays at c, and up from a stays at a. Directions other than up
// and down give none, as does an empty list.
std::optional<Uuid> MeetingList::moveSelection(const std::vector<MeetingListDay>& days,
                                               const std::optional<Uuid>& selection, MoveDirection direction) {
    if (direction != MoveDirection::up && direction != MoveDirection::down) return std::nullopt;
    std::vector<Uuid> ids;
    for (const MeetingListDay& day : days) {
        for (const auto& item : day.items) ids.push_back(item.id);
    }
    if (ids.empty()) return std::nullopt;
    std::optional<std::size_t> current;
    if (selection) {
        const auto found = std::find(ids.begin(), ids.end(), *selection);
        if (found != ids.end()) current = static_cast<std::size_t>(found - ids.begin());
    }
    // Without a selection, or when the selected meeting is hidden or filtered out, either
    // direction lands on the first row.
    std::size_t next = 0;
    if (current) {
        // Testing for zero before subtracting keeps the unsigned index from wrapping round. The
        // size is at least one here, because the empty list returned earlier.
        next = direction == MoveDirection::up ? (*current == 0 ? 0 : *current - 1)
                                              : std::min(*current + 1, ids.size() - 1);
    }
    return ids[next];
}

View MeetingList::meetingPart(const std::vector<MeetingListDay>& days, const std::string& emptyText,
                               const std::optional<Uuid>& selection, const std::function<void(const Uuid&)>& select,
                               const std::function<std::vector<MenuItem>(const Uuid&)>& menu) {
    if (days.empty()) {
        return kit::Text(emptyText)
            .font(Font::system(13))
            .foreground(Palette::inkSecondary)
            .multilineTextAlignment(TextAlignment::center)
            .frame({.maxWidth = infinity})
            .padding(Edges::vertical, 28);
    }
    // One flat list of headers and rows, built as it scrolls into view.
    struct Entry {
        // An entry without an item index is the day's header. Two days with two and one meetings
        // make five entries: header, 0, 1, header, 0.
        const MeetingListDay* day;
        std::optional<std::size_t> item;
    };
    // The entries point into `kept`, which lives as long as the closures.
    auto kept = std::make_shared<std::vector<MeetingListDay>>(days);
    // Shared by the key and the row closure, which run after this function has returned; both hold
    // `kept` too, or the day pointers would dangle.
    auto entries = std::make_shared<std::vector<Entry>>();
    for (const MeetingListDay& day : *kept) {
        entries->push_back({&day, std::nullopt});
        for (std::size_t i = 0; i < day.items.size(); ++i) entries->push_back({&day, i});
    }
    return LazyVStack(
        {.alignment = HorizontalAlignment::leading, .spacing = 2}, entries->size(),
        [entries, kept](std::size_t i) -> Key {
            const Entry& entry = (*entries)[i];
            // Headers are keyed by "day" and their title, rows by the meeting id, so a row keeps
            // its identity when rows are added or removed above it.
            if (!entry.item) return Key::of(std::string("day"), entry.day->title);
            return Key(entry.day->items[*entry.item].id.text());
        },
        [entries, kept, selection, select, menu](std::size_t i) -> View {
            const Entry& entry = (*entries)[i];
            if (!entry.item) return DayHeader{entry.day->title};
            // The row's menu is asked for whenever the row is built, not when it is opened; a
            // missing menu function gives an empty menu.
            const MeetingListContent::Item& item = entry.day->items[*entry.item];
            return Button(View(MeetingListRow{item, selection && *selection == item.id}),
                          [select, id = item.id] { select(id); })
                .buttonStyle(PlainButtonStyle())
                .contextMenu(menu ? menu(item.id) : std::vector<MenuItem>())
                .identifier("meeting." + item.id.text());
        });
}

View MeetingList::body(ViewContext& context) const {
    MeetingStore& meetingStore = store.get();
    CallRecorder& callRecorder = recorder.get();
    const std::vector<Meeting>& meetings = context.watch(meetingStore.meetings());
    const std::optional<Uuid>& meetingID = context.watch(callRecorder.meetingID());
    const std::optional<Date>& startedAt = context.watch(callRecorder.startedAt());
    const bool isStarting = context.watch(callRecorder.isStarting());
    const std::optional<std::string>& callApp = context.watch(callRecorder.callApp());
    const std::vector<RecordingProblem>& problems = context.watch(callRecorder.problems());
    const std::vector<CallRecorder::UnsavedStop>& unsaved = context.watch(callRecorder.unsavedStops());
    const std::optional<Uuid>& currentID = context.watch(processor.get().currentID());
    const std::optional<std::string>& waitingVersion = context.watch(updater.get().waitingVersion());

    const MeetingSelection::Page currentPage = page.get();
    const std::optional<Uuid> selected = selection.get();
    const std::optional<RecordingRow::State> state = recordingState(startedAt, isStarting);
    // The recording meeting given from outside takes precedence over the recorder's own id, and
    // the key handler below makes the same choice.
    const std::optional<Uuid> recordingID = recordingMeeting ? recordingMeeting->id() : meetingID;
    const Calendar calendar = appCalendar();
    // The meeting is hidden only while a recording starts or runs. Once that ends it returns to
    // its day, even if an id is still known.
    const std::vector<MeetingListDay> list =
        days(meetings, state ? recordingID : std::nullopt, {query, calendar.locale(), searchIndex.get()}, currentID,
             calendar, context.clock().now(), unsaved);

    std::vector<View> head;
    // Both are needed: a recording that is starting but has no meeting id yet gets no row, and
    // nothing is hidden from the days either.
    if (recordingID && state) {
        head.push_back(View(RecordingRow{.state = *state,
                                    .callApp = callApp,
                                    .problem = problems.empty() ? std::nullopt
                                                                : std::optional<RecordingProblem>(problems.front()),
                                    .select = [selection = selection, id = *recordingID] { selection.set(id); }})
                           .identifier("recording"));
        head.push_back(Spacer(0).frame({.height = 4}));
    }
    head.push_back(TodayRow{.selected = currentPage == MeetingSelection::Page::today,
                            .select = [page = page] { page.set(MeetingSelection::Page::today); }});
    head.push_back(DictationsRow{.today = dictationsToday,
                                 .selected = currentPage == MeetingSelection::Page::dictations,
                                 .select = [page = page] { page.set(MeetingSelection::Page::dictations); }});

    // On the Today and Dictations pages no meeting row is highlighted, though the selection itself
    // stays set.
    const std::optional<Uuid> highlighted =
        currentPage == MeetingSelection::Page::meeting ? selected : std::optional<Uuid>();
    // The menu closure looks the meeting up by id when a row is built, so the entries fit its
    // present stage; a meeting that has gone gets no entries.
    View meetingsPart = meetingPart(
        list, emptyText(query), highlighted, [selection = selection](const Uuid& id) { selection.set(id); },
        [store = store, actions = actions, savePanel = context.environment().runSavePanel](const Uuid& id) {
            const std::optional<Meeting> meeting = store.get().meeting(id);
            return meeting ? meetingMenuItems(*meeting, actions.get(), savePanel) : std::vector<MenuItem>();
        });

    std::vector<View> footer;
    if (waitingVersion) {
        footer.push_back(UpdateBadge{.version = *waitingVersion, .show = [updater = updater] {
                                         // A check the user asked for; without an updater nothing happens.
                                         if (UpdaterController* controller = updater.get().controller()) {
                                             controller->checkForUpdates();
                                         }
                                     }});
    }
    footer.push_back(OnThisMac{modelStatus});

    // Reads the objects with get() at the key press instead of using the values of this build; the
    // query is the copy taken here. The clock is held by address and must outlive the closure.
    auto move = [store = store, recorder = recorder, processor = processor, selection = selection, query = query,
                 index = searchIndex, shown = recordingMeeting, clock = &context.clock()](MoveDirection direction) {
        const CallRecorder& r = recorder.get();
        const auto state = recordingState(r.startedAt().get(), r.isStarting().get());
        const std::optional<Uuid> hidden = !state ? std::nullopt : shown ? shown->id() : r.meetingID().get();
        const Calendar calendar = appCalendar();
        // The unsaved stops can be left out, because they change only a row's status text, not
        // which meetings appear or their order.
        const auto list = days(store.get().meetings().get(), hidden,
                               {query, calendar.locale(), index.get()}, processor.get().currentID().get(), calendar,
                               clock->now());
        if (const auto next = moveSelection(list, selection.get(), direction)) selection.set(*next);
    };

    // The footer stands outside the scroll view, so it stays in place while the head and the
    // meetings scroll together.
    return VStack({.spacing = 0},
                  {
                      ScrollView(VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                                        {
                                            VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                                                   std::move(head))
                                                .padding(EdgeInsets{.top = 8, .leading = 8, .trailing = 8}),
                                            meetingsPart.padding(EdgeInsets{.top = 4, .leading = 8, .bottom = 4, .trailing = 8}),
                                        })
                                     .frame({.maxWidth = infinity, .alignment = Alignment::topLeading()}))
                          .frame({.maxWidth = infinity, .maxHeight = infinity}),
                      VStack({.alignment = HorizontalAlignment::leading, .spacing = 8}, std::move(footer)).padding(12),
                  })
        .background(Palette::sidebar)
        .focusable()
        .onMoveCommand(std::move(move))
        .identifier("sidebar");
}

}  // namespace tovira
