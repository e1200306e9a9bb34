#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "records/transcript_segment.h"
#include "ui/kit/geometry.h"
#include "ui/kit/view.h"

namespace tovira {

// The conversation as two lanes, "me" above "others", each line a bar at its
// place in time, the bookmarks as dots above and a playhead; a click or drag
// on the lanes seeks.
struct TrackLanes {
    struct Bar {
        std::int64_t id = 0;
        bool isMe = true;
        kit::Rect frame{};  // in the lanes area, from its top leading corner
        double radius = 5;
        double opacity = 1;

        friend bool operator==(const Bar&, const Bar&) = default;
    };

    std::vector<TranscriptSegment> segments;
    double duration = 0;
    double time = 0;
    std::set<std::int64_t> marked;
    std::vector<double> bookmarks;
    std::function<void(double)> seek;

    static constexpr double areaHeight = 34;
    static constexpr double laneHeight = 14;
    static constexpr double laneSpacing = 6;

    // The bars within a lanes area `width` wide. A line past the end is kept
    // inside the lanes, as the dots are.
    static std::vector<Bar> bars(const std::vector<TranscriptSegment>& segments, double duration, double time,
                                 const std::set<std::int64_t>& marked, double width);
    // The bars as drawn: in each lane, bars that look alike and touch or
    // overlap become one, so that a long meeting costs a bar per stretch of
    // speech rather than per line, and overlapping faint bars do not darken
    // where they cross. Keeps the first joined bar's id.
    static std::vector<Bar> joined(const std::vector<Bar>& bars);
    static std::vector<double> dotCenters(const std::vector<double>& bookmarks, double duration, double width);
    static double playheadCenter(double time, double duration, double width);
    // Where a pointer at `x` of a `width`-wide area seeks to.
    static double seekTime(double x, double width, double duration);

    kit::View body() const;
};

}  // namespace tovira
