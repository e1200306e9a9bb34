#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/date.h"
#include "calls/call_recorder.h"
#include "calls/recording_problem.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"
#include "ui/recording/call_notice.h"

namespace tovira {

// The page of the meeting being recorded, while it records or starts: a
// status line, the running time in large digits, a card a track with its
// level history and problem, the controls (mark the moment, copy the consent
// notice, stop) and a footer line. A view of plain values.
struct RecordingPanel {
    static constexpr double maxWidth = 900;
    // How long the controls' feedback stays.
    static constexpr double markedSeconds = 2;
    static constexpr double noticeSeconds = 6;

    // Recording since a date, or starting.
    struct State {
        std::optional<Date> since;
        static State recording(Date since) { return {since}; }
        static State starting() { return {std::nullopt}; }
        bool isLive() const { return since.has_value(); }
        friend bool operator==(const State&, const State&) = default;
    };

    State state = State::starting();
    // Oldest first.
    std::vector<TrackLevels> history = {};
    std::vector<RecordingProblem> problems = {};
    std::optional<std::string> microphoneName = std::nullopt;
    std::optional<std::string> callApp = std::nullopt;
    bool modelsReady = false;
    std::function<void()> stop = {};
    // The time of the mark kept, from the recording's start; none when none was.
    std::function<std::optional<double>()> mark = {};
    // Puts a notice on the clipboard.
    std::function<void(CallNotice)> copy = {};
    // Opens the desktop's settings for the other applications' audio.
    std::function<void()> openOtherAppsSettings = {};

    // The texts the panel reads from its values.
    std::string statusText() const;
    std::string footerText(std::optional<CallNotice> notice) const;
    std::string microphoneSource() const;
    std::string otherAppsSource() const;
    std::optional<RecordingProblem> microphoneProblem() const;
    std::optional<RecordingProblem> otherAppsProblem() const;

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
