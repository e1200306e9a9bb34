/*
 * Turns the state of the store, recorder, processor, model manager, permissions and microphone
 * into one plain TodayPage value. body() watches the observables and gives a timeline a copy of
 * itself; that copy runs makePage(), which collects Facts once and lets the static helpers derive
 * the button state and the cards. Input comes back through closures stored in the page: record
 * toggles the recorder and fix leads to perform(). makePage() reads with plain get(), so an
 * observable it starts to read also has to be watched in body().
 */
#include "ui/main/live_today.h"

#include <algorithm>
#include <memory>

#include "base/localized.h"
#include "base/text.h"
#include "records/app_locale.h"
#include "records/duration_text.h"
#include "records/processing_stage.h"
#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using Card = TodayPage::Card;

// A start date wins over the starting flag, so if both are set the page shows a running recording.
TodayPage::Recording LiveToday::recordingState(const std::optional<Date>& startedAt, bool isStarting) {
    if (startedAt) return TodayPage::Recording::recording(*startedAt);
    return isStarting ? TodayPage::Recording::starting() : TodayPage::Recording::idle();
}

bool LiveToday::modelsReady(const std::optional<ModelPackage>& speech, const std::optional<ModelPackage>& summary,
                            const ModelManager::States& states) {
    for (const std::optional<ModelPackage>& package : {speech, summary}) {
        if (!package) return false;
        const auto found = states.find(package->id);
        // A selected package without an entry in the states counts as not ready, the same as one
        // still downloading. Speech ready with summary downloading therefore gives false.
        if (found == states.end() || !found->second.is(ModelReadiness::Case::ready)) return false;
    }
    return true;
}

bool LiveToday::modelsReady(const ModelManager& models) {
    return modelsReady(models.package(ModelPurpose::speech), models.package(ModelPurpose::summary),
                       models.states().get());
}

// None covers both no selected package and a package in another state, so a waiting card gets a
// fraction only while its download runs.
std::optional<double> LiveToday::downloadProgress(const ModelManager& models, ModelPurpose purpose) {
    const std::optional<ModelPackage> package = models.package(purpose);
    if (!package) return std::nullopt;
    const ModelReadiness state = models.state(*package);
    if (!state.is(ModelReadiness::Case::downloading)) return std::nullopt;
    return state.fraction();
}

// The first matching rule wins: live recording, unsaved stop, stage, the processor's current
// meeting, no speech, no segments, and last the finished card. Moving a rule changes which card an
// overlapping state gets.
Card::Content LiveToday::cardContent(const Meeting& meeting, const Facts& facts) {
    if (facts.recordingID == meeting.id && facts.startedAt) return Card::Live{*facts.startedAt};
    // Still in stage recording on disk, but stopped: nothing is queued for
    // it until the next launch repairs it.
    if (meeting.stage == ProcessingStage::recording &&
        std::find(facts.unsavedStops.begin(), facts.unsavedStops.end(), meeting.id) != facts.unsavedStops.end()) {
        return Card::Attention{localized("Запис зупинено, але не збережено")};
    }
    // The number is 1 for the speech half and 2 for the summary half; the flag is true while work
    // runs and false while the meeting waits for a model.
    switch (meeting.stage) {
        case ProcessingStage::waitingForSpeechModel:
            return Card::Processing{localized("Чекає на модель мовлення"), 1, false, facts.speechProgress};
        case ProcessingStage::transcribing:
            return Card::Processing{localized("Розшифровуємо"), 1, true};
        case ProcessingStage::waitingForSummaryModel:
            return Card::Processing{localized("Чекає на модель підсумків"), 2, false, facts.summaryProgress};
        case ProcessingStage::summarizing:
            return Card::Processing{localized("Складаємо підсумок"), 2, true};
        default:
            break;
    }
    // The stage did not settle it, but the processor is on this meeting. Its segments tell the
    // half: none yet means transcribing, some mean the summary is being written.
    if (facts.currentID == meeting.id) {
        return meeting.segments.empty() ? Card::Processing{localized("Розшифровуємо"), 1, true}
                                        : Card::Processing{localized("Складаємо підсумок"), 2, true};
    }
    // Tested before the empty segments below, where a finished recording without speech could
    // otherwise read as queued.
    if (hasNoSpeech(meeting)) return Card::Ready{localized("У записі немає мовлення"), 0, 0, 0};
    if (meeting.segments.empty()) {
        // These stages need attention only while there is no text. A failed meeting that has
        // segments goes on to the finished card, so its text stays visible there.
        if (meeting.stage == ProcessingStage::interrupted || meeting.stage == ProcessingStage::cancelled ||
            meeting.stage == ProcessingStage::failed) {
            return Card::Attention{meeting.errorMessage.value_or(displayText(meeting.stage))};
        }
        return Card::Processing{localized("У черзі"), 1, false};
    }
    Card::Ready ready;
    std::optional<std::string> line;
    if (const auto& summary = meeting.summary) {
        ready.decisions = static_cast<int>(summary->decisions.size());
        ready.actions = static_cast<int>(summary->actions.size());
        ready.questions = static_cast<int>(summary->questions.size());
        // The preview line comes from the first overview point, else the first non-empty line of
        // the overview, else the first segment.
        if (summary->overviewPoints && !summary->overviewPoints->empty()) {
            line = summary->overviewPoints->front().text;
        } else {
            std::size_t start = 0;
            const std::string& overview = summary->overview;
            while (start <= overview.size()) {
                // find() gives npos on the last line, and min() clamps that to the size. For
                // "\n\nPlan\nMore", starts 0 and 1 give empty lines, then start 2 and end 6 give
                // "Plan". An empty overview ends after one pass with no line.
                const std::size_t end = std::min(overview.find('\n', start), overview.size());
                if (end > start) {
                    line = overview.substr(start, end - start);
                    break;
                }
                start = end + 1;
            }
        }
    }
    if (!line) {
        const auto segments = meeting.effectiveSegments();
        if (!segments.empty()) line = segments.front().text;
    }
    // A first point or segment with empty text leaves the card's line at its default.
    if (line && !line->empty()) ready.line = line;
    return ready;
}

std::string LiveToday::cardMeta(const Meeting& meeting, Date now, const Calendar& calendar) {
    const bool recording = meeting.stage == ProcessingStage::recording;
    const double sinceEnd = now.timeIntervalSince(meeting.createdAt.adding(meeting.duration));
    std::string text;
    const auto time = [&] { return calendar.format(meeting.createdAt, "jm"); };
    // Measured from the end, not the start: a meeting begun at 10:00 that ran 600 s is "just now"
    // from 10:10 until before 10:15. An end still in the future gives a negative value and falls
    // through to the day labels.
    if (!recording && sinceEnd >= 0 && sinceEnd < 300) {
        text = localized("Щойно");
    } else if (calendar.isSameDay(meeting.createdAt, now)) {
        text = localized("Сьогодні, ") + time();
    } else if (calendar.isSameDay(calendar.addingDays(meeting.createdAt, 1), now)) {
        text = localized("Вчора, ") + time();
    } else {
        // Counting between starts of day ignores the clock time: Monday 23:00 to Wednesday 01:00
        // is 2 days, not 26 hours. Two to six days give a weekday; from 7 on the name would be
        // ambiguous, so the date is used, as it is for a future day.
        const int days = calendar.daysBetween(calendar.startOfDay(meeting.createdAt), calendar.startOfDay(now));
        text = days > 6 || days < 0 ? calendar.format(meeting.createdAt, "dMMMM")
                                    : tovira::Text::capitalizedFirstCharacter(calendar.formatPattern(meeting.createdAt, "EEEE"),
                                                                      calendar.locale());
    }
    if (!recording && meeting.duration > 0) text += " · " + durationText(meeting.duration);
    return text;
}

std::vector<Card> LiveToday::cards(const std::vector<Meeting>& meetings, const Facts& facts, Date now,
                                   const Calendar& calendar) {
    std::vector<Card> cards;
    // Takes the first three in the given order without sorting, so the caller's order decides
    // which meetings appear.
    for (std::size_t i = 0; i < meetings.size() && i < 3; ++i) {
        const Meeting& meeting = meetings[i];
        cards.push_back({meeting.id, cardMeta(meeting, now, calendar), meeting.title, cardContent(meeting, facts)});
    }
    return cards;
}

std::string TodayPage::dateText(Date date, const Calendar& calendar) {
    return tovira::Text::capitalizedFirstCharacter(calendar.format(date, "EEEEdMMMM"), calendar.locale());
}

TodayPage LiveToday::makePage(Date date) const {
    const CallRecorder& r = recorder.get();
    const ModelManager& m = models.get();
    Facts facts{.recordingID = r.meetingID().get(),
                .startedAt = r.startedAt().get(),
                .currentID = processor.get().currentID().get(),
                .speechProgress = downloadProgress(m, ModelPurpose::speech),
                .summaryProgress = downloadProgress(m, ModelPurpose::summary)};
    for (const CallRecorder::UnsavedStop& stop : r.unsavedStops().get()) facts.unsavedStops.push_back(stop.meetingID);
    TodayPage page;
    page.date = date;
    page.recording = recordingState(r.startedAt().get(), r.isStarting().get());
    page.microphone = permissions.get().microphone().get();
    page.microphoneName = microphone.get().name().get();
    page.otherApps = permissions.get().otherApps().get();
    page.modelsReady = modelsReady(m);
    page.cards = cards(store.get().meetings().get(), facts, date, appCalendar());
    page.record = [recorder = recorder] { recorder.get().toggle(); };
    page.open = open;
    // Captures a copy of this value rather than this, so the page may outlive it. The copy still
    // refers to the same long-lived objects, which have to outlive the page.
    page.fix = [self = *this](const RecordingSetupAction& action) { self.perform(action); };
    return page;
}

void LiveToday::perform(const RecordingSetupAction& action) const {
    RecordingPermissions& p = permissions.get();
    switch (action.kind) {
        case RecordingSetupAction::Kind::ask:
            // The desktop's layer answers at once (there is no consent
            // prompt to wait for); the page follows the refreshed statuses.
            if (action.permission == RecordingPermissions::Kind::microphone) {
                p.requestMicrophone();
            } else {
                p.requestOtherApps();
            }
            p.refresh();
            break;
        case RecordingSetupAction::Kind::openSettings:
            p.openSettings(action.permission);
            break;
        // Checks have no effect from this page; the cases are listed so that the switch names
        // them.
        case RecordingSetupAction::Kind::startCheck:
        case RecordingSetupAction::Kind::stopCheck:
            break;
    }
}

View LiveToday::body(ViewContext& context) const {
    context.watch(store.get().meetings());
    context.watch(recorder.get().startedAt());
    context.watch(recorder.get().isStarting());
    context.watch(recorder.get().meetingID());
    context.watch(recorder.get().unsavedStops());
    context.watch(processor.get().currentID());
    context.watch(permissions.get().microphone());
    context.watch(permissions.get().otherApps());
    context.watch(microphone.get().name());
    context.watch(models.get().states());
    // The selected ids matter besides the states: choosing another package changes readiness and
    // progress even when no package's state moves.
    context.watch(models.get().selectedSpeechID());
    context.watch(models.get().selectedSummaryID());
    return EveryMinuteTimeline([self = *this](Date minute) {
               return ScrollView(View(self.makePage(minute)));
           })
        .background(Palette::paper);
}

}  // namespace tovira
