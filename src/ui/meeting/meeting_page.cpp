/*
 * Builds the view of one meeting. The detail view owns what lasts between passes (the open tab,
 * the focused point, the player), reads the recorder, and chooses between the scrolling page, the
 * live recording panel, the notice of an unsaved stop and a plain line. The page itself works on
 * plain values and callbacks, and picks its content from the text, the summary and the stage, in
 * that order. The focused point ties the parts together: it decides which lines are marked in the
 * conversation and in the player bar, and pressing a point also starts or pauses playback.
 */
#include "ui/meeting/meeting_page.h"

#include <algorithm>

#include "base/localized.h"
#include "calls/call_recorder.h"
#include "processing/call_processor.h"
#include "records/meeting_storage_error.h"
#include "records/meeting_store.h"
#include "ui/kit/kit.h"
#include "ui/meeting/meeting_header.h"
#include "ui/meeting/meeting_page_actions.h"
#include "ui/meeting/meeting_player.h"
#include "ui/meeting/paper_card.h"
#include "ui/meeting/player_bar.h"
#include "ui/meeting/state_views.h"
#include "ui/meeting/summary_sections.h"
#include "ui/style/capsule_button_style.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

// The page's player, made on first use and kept for the page's life.
struct PlayerSlot {
    std::shared_ptr<MeetingPlayer> player;
};

// True only when the summary was written from the text as it now stands: a summary of revision 3
// on a meeting at revision 4 is stale, and a meeting without a summary gives false.
bool isCurrent(const Meeting& meeting) {
    return meeting.summary && meeting.summary->textRevision == meeting.textRevision;
}

}  // namespace

// The padding lies inside the first frame, so at the 1100 limit the content itself gets 1100 - 40
// - 40 = 1020. The second frame then takes all the width offered and keeps the column at the
// leading edge.
View PageColumn::operator()(View content) const {
    return content.padding({.top = top, .leading = 40, .bottom = bottom, .trailing = 40})
        .frame({.maxWidth = 1100, .alignment = Alignment::leading()})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()});
}

// Text wins over stage: a meeting that has segments gets the tabs even if its last run failed or
// was cancelled, and only one without them falls through to the state views. The branch looks at
// the raw segments, while the conversation and the tab count use the effective ones.
View MeetingPage::body() const {
    std::vector<View> column{MeetingHeader{meeting, isProcessing, actions, rewrite, pasteboard}};
    const std::vector<TranscriptSegment> segments = meeting.effectiveSegments();
    if (!meeting.segments.empty()) {
        if (!meeting.bookmarks.empty()) {
            std::vector<double> times;
            for (const MeetingBookmark& bookmark : meeting.bookmarks) times.push_back(bookmark.time);
            // Sorted here, on a copy, so the chips run in time order whatever order the meeting
            // keeps its bookmarks in.
            std::sort(times.begin(), times.end());
            column.push_back(MarkChips{times, canPlay, [player = player](double time) { player->play(time); }});
        }
        column.push_back(PageTabs{tab, static_cast<std::int64_t>(segments.size())});
        // Tested before the summary, so the conversation opens whether or not a summary exists.
        if (tab.get() == MeetingTab::conversation) {
            column.push_back(ConversationView{segments, MeetingDetail::markedLines(meeting, focused), player, canPlay});
        } else if (!meeting.summary) {
            // Running work comes first, so an error left from an earlier run is not shown while a
            // new one is under way. The retry button appears only when nothing runs and no model
            // is awaited.
            if (isProcessing) {
                column.push_back(PaperCard{WorkingLine{localized("Складаємо підсумок на цьому Mac…")}});
            } else if (meeting.stage == ProcessingStage::waitingForSummaryModel) {
                column.push_back(PaperCard{Text(localized("Підсумок з’явиться, щойно модель буде готова."))});
            } else {
                column.push_back(PaperCard{VStack(
                    {.alignment = HorizontalAlignment::leading, .spacing = 12},
                    {Text(meeting.errorMessage.value_or(localized("Підсумку ще немає."))).fixedSize(false, true),
                     Button(localized("Скласти підсумок ще раз"), process).buttonStyle(CapsuleButtonStyle(30))})});
            }
        } else {
            std::vector<View> tabContent;
            // An existing summary stays on the page below the notice, dimmed while it is being
            // rewritten, so a failed rewrite does not take the old summary from view.
            if (isProcessing) {
                tabContent.push_back(WorkingLine{localized("Переписуємо підсумок на цьому Mac…")});
            } else if (meeting.stage == ProcessingStage::failed && meeting.errorMessage) {
                tabContent.push_back(Text(localized("Не вдалося переписати підсумок. ") + *meeting.errorMessage)
                                         .font(Font::system(13))
                                         .foreground(Palette::waitingText)
                                         .fixedSize(false, true));
            }
            // The callback outlives this pass, so it takes the pointer and the id by value instead
            // of reaching through this page value.
            MeetingPageActions* actions = this->actions;
            const Uuid meetingID = meeting.id;
            auto setDone = [actions, meetingID](const SummaryPoint& point, bool done) {
                if (actions == nullptr) return;
                // A failed write ends as the window's error text; without the catch the exception
                // would leave through the button's callback.
                try {
                    actions->store().setStepDone(done, point.id, meetingID);
                } catch (const std::exception& error) {
                    actions->setErrorText(storageFailureDescription(error));
                }
            };
            // The sections get the lines only while the summary matches the text. After an edit
            // the points' line ids may no longer fit, so an empty list is passed instead.
            tabContent.push_back(View(SummarySections{*meeting.summary, meeting.createdAt,
                                                      isCurrent(meeting) ? segments : std::vector<TranscriptSegment>{},
                                                      focused, togglePoint, showInConversation, setDone})
                                     .opacity(isProcessing ? 0.45 : 1));
            column.push_back(VStack({.alignment = HorizontalAlignment::leading, .spacing = 14}, tabContent));
        }
    } else if (hasNoSpeech(meeting)) {
        // Tested before the failed and cancelled stages, so it takes precedence over them. The
        // button only hands over the id, and the window asks before anything is deleted.
        MeetingPageActions* actions = this->actions;
        const Uuid meetingID = meeting.id;
        column.push_back(NoSpeechView{[actions, meetingID] {
                                          if (actions != nullptr) actions->setDeleting(meetingID);
                                      },
                                      process});
    } else if (meeting.stage == ProcessingStage::cancelled || meeting.stage == ProcessingStage::failed) {
        column.push_back(AttentionView{meeting, process});
    } else {
        // Whatever stage is left lands here, queued and waiting meetings included.
        column.push_back(ProcessingView{meeting, isProcessing});
    }
    return PageColumn{.top = 24, .bottom = 32}(
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 18}, column).foreground(Palette::ink));
}

// Copies the four groups into one list; a summary without overview points simply starts at its
// decisions. The order matters to a search that stops at the first match.
std::vector<SummaryPoint> MeetingDetail::allPoints(const MeetingSummary& summary) {
    std::vector<SummaryPoint> points = summary.overviewPoints.value_or(std::vector<SummaryPoint>{});
    points.insert(points.end(), summary.decisions.begin(), summary.decisions.end());
    points.insert(points.end(), summary.actions.begin(), summary.actions.end());
    points.insert(points.end(), summary.questions.begin(), summary.questions.end());
    return points;
}

std::set<std::int64_t> MeetingDetail::markedLines(const Meeting& meeting, const std::optional<Uuid>& focused) {
    if (!focused || !meeting.summary) return {};
    for (const SummaryPoint& point : allPoints(*meeting.summary)) {
        if (point.id == *focused) return {point.sourceSegmentIDs.begin(), point.sourceSegmentIDs.end()};
    }
    return {};
}

// Values the view depends on are read through the context's watch; the callbacks built here read
// the current state when they run, since it may have changed since this pass.
View MeetingDetail::body(ViewContext& context) const {
    const State<MeetingTab> tab = context.state("tab", MeetingTab::summary);
    const State<std::optional<Uuid>> focused = context.state("focused", std::optional<Uuid>{});
    const State<std::shared_ptr<PlayerSlot>> slot = context.state("player", std::make_shared<PlayerSlot>());
    // The slot is filled through its shared pointer, not by setting the state, so a later pass
    // finds the same player and keeps its position and loaded audio.
    if (!(*slot)->player) (*slot)->player = std::make_shared<MeetingPlayer>(context.queue(), makeAudioPlayer());
    const std::shared_ptr<MeetingPlayer> player = (*slot)->player;

    const bool isReady = context.watch(player->isReady());
    const double playerDuration = context.watch(player->duration());
    // A recording that runs or is starting hears the speakers: playback
    // stops for it, and is not offered until it has ended.
    bool isRecording = false;
    bool recordsThis = false;
    std::optional<CallRecorder::UnsavedStop> unsaved;
    if (recorder != nullptr) {
        const bool started = context.watch(recorder->startedAt()).has_value();
        const bool starting = context.watch(recorder->isStarting());
        isRecording = started || starting;
        // The watch stands left of the condition so that it runs on every pass with a recorder. An
        // absent id never equals this meeting's.
        recordsThis = context.watch(recorder->meetingID()) == std::optional<Uuid>(meeting.id) && isRecording;
        // The result is dropped on purpose: the lookup below is a plain call, and this watch is
        // what ties the view to changes in the stops.
        context.watch(recorder->unsavedStops());
        unsaved = recorder->unsavedStop(meeting.id);
    }
    const bool canPlay = isReady && !isRecording;
    // Shared, not copied: the point actions below travel with every point's
    // row, and a long meeting has thousands of lines.
    const auto segments = std::make_shared<const std::vector<TranscriptSegment>>(meeting.effectiveSegments());

    auto sourceLines = [segments](const SummaryPoint& point) { return SummarySections::sourceLines(point, *segments); };
    // Pressing the focused point again clears the focus and pauses; pressing another moves the
    // focus and plays from that point's first source line. The focus is set even when nothing can
    // be played.
    auto togglePoint = [focused, player, sourceLines, recorder = recorder](const SummaryPoint& point) {
        if (focused.latest() == std::optional<Uuid>(point.id)) {
            focused.set(std::nullopt);
            player->pause();
            return;
        }
        focused.set(point.id);
        const auto lines = sourceLines(point);
        // Asked at the moment of the press, because a recording may have begun after this callback
        // was made.
        const bool recording = recorder != nullptr && (recorder->isRecording() || *recorder->isStarting());
        if (!lines.empty() && !recording) player->play(lines.front().start);
    };
    ScrollProxy proxy = context.scrollProxy();
    MainQueue& queue = context.queue();
    // Opens the conversation without playing anything. A point with no source lines still gets the
    // focus and the tab, only without a scroll.
    auto showInConversation = [focused, tab, sourceLines, proxy, &queue](const SummaryPoint& point) {
        focused.set(point.id);
        tab.set(MeetingTab::conversation);
        const auto lines = sourceLines(point);
        if (lines.empty()) return;
        // After the conversation has been built, so its row exists.
        queue.async([proxy, id = lines.front().id] { proxy.scrollTo(Key(id), UnitPoint::center(), Animation::standard()); });
    };

    View shown;
    if (meeting.stage != ProcessingStage::recording) {
        View page = ScrollView(MeetingPage{meeting, isProcessing, tab.binding(), *focused, player.get(), canPlay, actions,
                                           togglePoint, showInConversation, process, rewrite, pasteboard},
                               {.showsIndicators = true});
        // The bar appears once audio is loaded and stays during a recording, only disabled. Its
        // length is the greater of the two known: tracks of 61.8 s on a meeting stored as 60 s
        // give 61.8.
        if (isReady) {
            std::vector<double> bookmarks;
            for (const MeetingBookmark& bookmark : meeting.bookmarks) bookmarks.push_back(bookmark.time);
            page = page.safeAreaInset(Edge::bottom,
                                      PageColumn{.top = 8, .bottom = 22}(
                                          PlayerBar{player.get(), *segments, std::max(playerDuration, meeting.duration),
                                                    markedLines(meeting, *focused), bookmarks, !isRecording}));
        }
        shown = page;
    } else if (recordsThis && recordingStatus) {
        // An empty panel function also fails the test above, so a caller that supplies none gets
        // one of the views below.
        shown = recordingStatus(*recorder, microphoneName, modelsReady);
    } else if (unsaved) {
        // Stopped, though its record still says it records: shown with the
        // duration it was stopped at.
        Meeting stopped = meeting;
        stopped.duration = unsaved->duration;
        shown = ScrollView(PageColumn{.top = 24, .bottom = 32}(
                               VStack({.alignment = HorizontalAlignment::leading, .spacing = 18},
                                      {MeetingHeader{stopped, false, actions, rewrite, pasteboard},
                                       UnsavedStopView{unsaved->reason}})
                                   .foreground(Palette::ink)),
                           {.showsIndicators = true});
    } else {
        // The stage says recording, but there is neither a live panel to show nor an unsaved stop
        // for this meeting.
        shown = Text(localized("Йде запис")).foreground(Palette::inkSecondary);
    }
    // Copied out so that the task below holds its own path and not this view value.
    const std::filesystem::path folder = this->folder;
    const bool hasSegments = !meeting.segments.empty();
    return shown.frame({.maxWidth = infinity, .maxHeight = infinity})
        .background(Palette::paper)
        .navigationTitle(meeting.title)
        .task(Key(hasSegments),
              [player, folder, hasSegments](TaskScope&) {
                  // Audio is loaded only for a meeting with text. A ready player is left alone,
                  // since another load would pause it and put the position back to 0.
                  if (hasSegments && !*player->isReady()) player->load(folder);
              })
        .onChange(Key(isRecording), [player, isRecording] {
            // The end of a recording does not resume playback; the user has to press play again.
            if (isRecording) player->pause();
        })
        .onDisappear([player] { player->pause(); });
}

}  // namespace tovira
