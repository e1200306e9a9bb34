#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/recording/call_notice.h"
#include "base/calendar.h"
#include "base/date.h"
#include "base/uuid.h"
#include "calls/detected_call.h"
#include "calls/recording_problem.h"
#include "records/meeting.h"
#include "ui/kit/component.h"

namespace tovira {

// The tray panel's value: what the recorder, the dictation, the meetings and
// the updater look like now, and the actions its rows take. Drawn as one
// column of menu rows.
struct MenuPanel {
    struct Recording {
        enum class Kind { recording, idle, starting };
        Kind kind = Kind::idle;
        // The start of the running recording.
        std::optional<Date> since = std::nullopt;

        static Recording recording(Date since) { return {Kind::recording, since}; }
        static Recording idle() { return {}; }
        static Recording starting() { return {Kind::starting}; }
        friend bool operator==(const Recording&, const Recording&) = default;
    };

    struct Dictation {
        enum class Kind { ready, off, needsPermission };
        Kind kind = Kind::off;
        // What names the dictation key, when ready.
        std::string key = {};

        static Dictation ready(std::string key) { return {Kind::ready, std::move(key)}; }
        static Dictation off() { return {}; }
        static Dictation needsPermission() { return {Kind::needsPermission}; }
        friend bool operator==(const Dictation&, const Dictation&) = default;
    };

    struct Recent {
        Uuid id;
        std::string title;
        std::string when;
        friend bool operator==(const Recent&, const Recent&) = default;
    };

    struct Action {
        enum class Kind {
            notify, open, record, stop, allowOthers, dictations, allowDictation,
            copyLast, openApp, settings, update, feedback, quit
        };
        Kind kind;
        std::optional<CallNotice> notice = std::nullopt;
        std::optional<Uuid> id = std::nullopt;

        static Action notify(CallNotice notice) { return {Kind::notify, notice}; }
        static Action open(Uuid id) { return {Kind::open, std::nullopt, id}; }
        friend bool operator==(const Action&, const Action&) = default;
    };

    Recording recording = {};
    std::optional<std::string> callApp = std::nullopt;
    std::optional<std::string> call = std::nullopt;
    std::vector<RecordingProblem> problems = {};
    Dictation dictation = {};
    std::vector<Recent> recent = {};
    bool canCopyLast = false;
    std::optional<std::string> update = std::nullopt;
    std::function<void(const Action&)> act = [](const Action&) {};
    // Marks the current moment; its time from the start, or none.
    std::optional<std::function<std::optional<double>()>> mark = std::nullopt;

    // The column, with its three feedback texts that revert 2 s after
    // their last change.
    kit::View body(kit::ViewContext& context) const;
};

// What the panel's value is made of, read from the long-lived objects.
struct MenuPanelSources {
    std::optional<Date> startedAt = std::nullopt;
    bool isStarting = false;
    std::optional<Uuid> meetingID = std::nullopt;
    std::optional<std::string> callApp = std::nullopt;
    std::vector<RecordingProblem> problems = {};
    // The call the watcher sees now.
    std::optional<DetectedCall> current = std::nullopt;
    bool dictationEnabled = false;
    bool dictationTrusted = false;
    // The right Alt key rather than the right Ctrl key.
    bool dictationKeyIsOption = false;
    // Newest first.
    const std::vector<Meeting>* meetings = nullptr;
    std::optional<std::string> waitingVersion = std::nullopt;
};

// The value at `now` (the start of the current minute), without its
// closures.
MenuPanel makeMenuPanel(const MenuPanelSources& sources, Date now, const Calendar& calendar);

// The newest meeting with a conversation to copy.
const Meeting* lastMeetingForCopy(const std::vector<Meeting>& meetings);

// A recent meeting's time: the time of day today, "Вчора", the weekday
// within the week, the day and month before.
std::string recentWhen(Date createdAt, Date now, const Calendar& calendar);

}  // namespace tovira
