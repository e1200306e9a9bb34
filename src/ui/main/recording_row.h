#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/date.h"
#include "calls/recording_problem.h"
#include "ui/kit/view.h"

namespace tovira {

// The sidebar entry of the recording that is starting or running.
struct RecordingRow {
    // Starting, or recording since a moment.
    class State {
    public:
        static State recording(Date since) { return State(since); }
        static State starting() { return State(std::nullopt); }

        bool isRecording() const { return since_.has_value(); }
        bool isStarting() const { return !since_; }
        // The start of the running recording; none while starting.
        const std::optional<Date>& since() const { return since_; }

        friend bool operator==(const State&, const State&) = default;

    private:
        explicit State(std::optional<Date> since) : since_(since) {}

        std::optional<Date> since_;
    };

    State state = State::starting();
    // The name of the call's application, when a call is seen.
    std::optional<std::string> callApp = std::nullopt;
    // The first of the recording's problems.
    std::optional<RecordingProblem> problem = std::nullopt;
    std::function<void()> select = {};

    kit::View body() const;
};

}  // namespace tovira
