#pragma once

#include <functional>
#include <string>

#include "records/meeting.h"
#include "ui/kit/view.h"

namespace tovira {

// The steps of a meeting whose text is still to come.
struct ProcessingView {
    Meeting meeting;
    bool isProcessing = false;

    kit::View body() const;
};

// A meeting whose processing was cancelled or failed before any text.
struct AttentionView {
    Meeting meeting;
    std::function<void()> process;

    kit::View body() const;
};

// A recording that was stopped, but whose meeting could not be saved as
// stopped (a full disk): its audio is on disk, and the next launch repairs
// the meeting. `reason` is why the save failed.
struct UnsavedStopView {
    std::string reason;

    kit::View body() const;
};

// A recording in which nobody spoke.
struct NoSpeechView {
    std::function<void()> remove;  // "delete" in the record's words
    std::function<void()> process;

    kit::View body() const;
};

// One line of work in progress: the text and a sliding bar.
struct WorkingLine {
    std::string text;

    kit::View body() const;
};

}  // namespace tovira
