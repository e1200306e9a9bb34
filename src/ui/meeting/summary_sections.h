#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/uuid.h"
#include "records/meeting_summary.h"
#include "records/transcript_segment.h"
#include "ui/kit/color.h"
#include "ui/kit/view.h"

namespace tovira {

// A summary's sections, each point with its time button, its source lines
// while focused, and for next steps a done box and a due chip.
struct SummarySections {
    struct Section {
        std::string title;
        std::string symbol;
        kit::Color ink;
        kit::Color soft;
        std::vector<SummaryPoint> points;
        bool isCounted = false;
        bool isSteps = false;
    };

    MeetingSummary summary;
    Date meetingDate{};
    std::vector<TranscriptSegment> segments;
    std::optional<Uuid> focused;
    std::function<void(const SummaryPoint&)> toggle;
    std::function<void(const SummaryPoint&)> showInConversation;
    std::function<void(const SummaryPoint&, bool)> setDone;

    // The main points: the listed ones, else the overview's paragraphs. Points
    // made from paragraphs get ids from their place, so the same summary gives
    // the same ids at every redraw and a focused paragraph stays focused.
    static std::vector<SummaryPoint> mainPoints(const MeetingSummary& summary);
    // The sections that have points, in their order.
    static std::vector<Section> sections(const MeetingSummary& summary);
    // Whether the summary has no decisions, steps or questions.
    static bool hasNoFindings(const MeetingSummary& summary);
    // The point's lines among `segments`, in the order the point names them.
    static std::vector<TranscriptSegment> sourceLines(const SummaryPoint& point,
                                                      const std::vector<TranscriptSegment>& segments);

    kit::View body(kit::ViewContext& context) const;
};

// The time a point's lines start at, as a button; filled while focused.
struct TimeButton {
    double time = 0;
    bool isFocused = false;
    std::function<void()> action;

    kit::View body() const;
};

// A next step's done box.
struct StepBox {
    bool done = false;

    kit::View body() const;
};

}  // namespace tovira
