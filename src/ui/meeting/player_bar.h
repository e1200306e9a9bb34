#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "records/transcript_segment.h"
#include "ui/kit/button.h"
#include "ui/kit/view.h"

namespace tovira {

class MeetingPlayer;

// The page's player strip: play and pause, the lanes, the position and
// length, and the speed.
struct PlayerBar {
    MeetingPlayer* player = nullptr;
    std::vector<TranscriptSegment> segments;
    double duration = 0;
    std::set<std::int64_t> marked;
    std::vector<double> bookmarks;
    bool enabled = true;

    // "1×", "1,5×", "2×".
    static std::string speedTitle(double speed);

    kit::View body(kit::ViewContext& context) const;
};

// The speed button's look.
class SpeedButtonStyle final : public kit::ButtonStyle {
public:
    kit::View makeBody(const kit::ButtonConfiguration& configuration) const override;
};

// The strip's rounded surface: a blurred material with a faint border and a
// warm shadow (this desktop has no glass).
struct FloatingSurface {
    kit::View body() const;
};

}  // namespace tovira
