#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "records/transcript_segment.h"
#include "ui/kit/state.h"
#include "ui/kit/view.h"
#include "ui/kit/component.h"

namespace tovira {

class MeetingPlayer;

// The page's open tab.
enum class MeetingTab { summary, conversation };

// The two tabs: "Підсумок" and "Розмова · N".
struct PageTabs {
    kit::Binding<MeetingTab> tab;
    std::int64_t lines = 0;

    kit::View body() const;
};

// The bookmarked moments as chips that play from there.
struct MarkChips {
    std::vector<double> times;
    bool canPlay = false;
    std::function<void(double)> play;

    kit::View body() const;
};

// The conversation: one row per line with its time, its speaker where the
// speaker changes, and its text; the line being heard and the lines of the
// focused point are tinted.
struct ConversationView {
    std::vector<TranscriptSegment> segments;
    std::set<std::int64_t> marked;
    MeetingPlayer* player = nullptr;
    bool canPlay = false;

    // The index of the line being heard at `time`, if any.
    static std::optional<std::size_t> currentSegment(const std::vector<TranscriptSegment>& segments, double time,
                                                     bool isPlaying);
    // Whether row `index` begins a speaker turn.
    static bool beginsTurn(const std::vector<TranscriptSegment>& segments, std::size_t index);

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
