/*
 * Reduces the sources to the panel's value. The recording state is settled first, because the
 * call's place and the recent list both read it; the other fields are independent of one another.
 * The moment and the calendar come in as arguments, and the closures keep their defaults for the
 * caller to replace.
 */
#include "app/menu_panel.h"

#include "base/localized.h"
#include "base/text.h"

namespace tovira {

namespace {

// The place serves the offer to record, so it is none once a recording starts. A browser call
// without a known service becomes "у браузері".
std::optional<std::string> callPlace(const MenuPanelSources& sources, const MenuPanel::Recording& recording) {
    if (recording.kind != MenuPanel::Recording::Kind::idle || !sources.current) return std::nullopt;
    const DetectedCall& call = *sources.current;
    if (!call.isBrowser) return "у " + call.appName;
    return call.service ? "у " + *call.service : std::string("у браузері");
}

MenuPanel::Dictation dictationState(const MenuPanelSources& sources) {
    if (!sources.dictationEnabled) return MenuPanel::Dictation::off();
    if (!sources.dictationTrusted) return MenuPanel::Dictation::needsPermission();
    return MenuPanel::Dictation::ready(localized(sources.dictationKeyIsOption ? "правий ⌥" : "правий ⌘"));
}

std::vector<MenuPanel::Recent> recentMeetings(const MenuPanelSources& sources, const MenuPanel::Recording& recording,
                                              Date now, const Calendar& calendar) {
    std::vector<MenuPanel::Recent> recent;
    if (!sources.meetings) return recent;
    // The meeting being recorded is skipped before it counts: if it heads a list of five, the
    // second to fourth are shown.
    const std::optional<Uuid> excluded =
        recording.kind == MenuPanel::Recording::Kind::idle ? std::nullopt : sources.meetingID;
    for (const Meeting& meeting : *sources.meetings) {
        if (recent.size() == 3) break;
        if (excluded && meeting.id == *excluded) continue;
        recent.push_back({meeting.id, meeting.title, recentWhen(meeting.createdAt, now, calendar)});
    }
    return recent;
}

}  // namespace

std::string recentWhen(Date createdAt, Date now, const Calendar& calendar) {
    if (calendar.isSameDay(createdAt, now)) return calendar.format(createdAt, "jmm");
    // Six days back still reads as a weekday; seven would repeat today's weekday name, so the date
    // takes over.
    const int days = calendar.daysBetween(createdAt, now);
    if (days == 1) return "Вчора";
    const std::string text = calendar.format(createdAt, days > 6 ? "dMMM" : "EEE");
    return Text::capitalizedFirstCharacter(text, calendar.locale());
}

// The result points into the given vector and lasts no longer than its elements; null means no
// meeting has segments.
const Meeting* lastMeetingForCopy(const std::vector<Meeting>& meetings) {
    for (const Meeting& meeting : meetings) {
        if (!meeting.effectiveSegments().empty()) return &meeting;
    }
    return nullptr;
}

MenuPanel makeMenuPanel(const MenuPanelSources& sources, Date now, const Calendar& calendar) {
    MenuPanel panel;
    // A start time outranks the starting flag when both are set.
    if (sources.startedAt) {
        panel.recording = MenuPanel::Recording::recording(*sources.startedAt);
    } else if (sources.isStarting) {
        panel.recording = MenuPanel::Recording::starting();
    }
    panel.callApp = sources.callApp;
    panel.call = callPlace(sources, panel.recording);
    panel.problems = sources.problems;
    panel.dictation = dictationState(sources);
    panel.recent = recentMeetings(sources, panel.recording, now, calendar);
    panel.canCopyLast = sources.meetings && lastMeetingForCopy(*sources.meetings);
    panel.update = sources.waitingVersion;
    return panel;
}

}  // namespace tovira
