/*
 * Draws the conversation on a canvas and turns presses, drags and accessibility steps into seek
 * calls. The static functions map times to places and back within a given width; bars() makes one
 * bar per line with a known speaker and joined() merges them for drawing. The canvas does this at
 * draw time, when its width is known. The layout step records where the lanes stand in a shared
 * pair, and the drag handler reads that pair to turn a pointer's place into a time.
 */
#include "ui/meeting/track_lanes.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/localized.h"
#include "records/time_text.h"
#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

constexpr double labelColumn = 104;
constexpr double labelGap = 8;
constexpr double widestLanes = 160;  // the least width beside the labels
constexpr double narrowestLanes = 40;
constexpr double minimumBarWidth = 3;
constexpr double dotSize = 9;
// Taller than the 34-point area, so the playhead reaches 6 points past it above and below.
constexpr double playheadHeight = 46;
constexpr double accessibilityStep = 5;

// NaN is replaced first because std::clamp would hand it back unchanged.
double clamped(double p) { return std::clamp(std::isnan(p) ? 0.0 : p, 0.0, 1.0); }

}  // namespace

// Lines with no speaker, or one other than "me" and "others", get no bar. With a width of 300 and
// a duration of 600, a line from 60 to 120 becomes a bar 30 wide at x 30.
std::vector<TrackLanes::Bar> TrackLanes::bars(const std::vector<TranscriptSegment>& segments, double duration,
                                              double time, const std::set<std::int64_t>& marked, double width) {
    // At least 1, so that an empty recording does not divide by zero.
    const double scale = std::max(duration, 1.0);
    std::vector<Bar> bars;
    bars.reserve(segments.size());
    for (const TranscriptSegment& segment : segments) {
        if (!segment.speaker) continue;
        const bool isMe = *segment.speaker == "me";
        if (!isMe && *segment.speaker != "others") continue;
        const bool isMarked = marked.contains(segment.id);
        const double height = isMarked ? 14 : 10;
        // Short lines are widened to 3 points so they stay visible. The position below is then
        // limited by the widened bar: a one-second line at 599 of 600, in a width of 300, starts
        // at 297 and not at 299.5.
        const double barWidth = std::min(width, std::max(minimumBarWidth, width * (segment.end - segment.start) / scale));
        const double x = std::clamp(width * segment.start / scale, 0.0, std::max(0.0, width - barWidth));
        const double laneTop = isMe ? 0 : laneHeight + laneSpacing;
        // A marked bar fills the lane's 14 points, a plain one is centred with 2 free above and
        // below. A bar turns fully opaque as soon as the time reaches its start, not gradually.
        bars.push_back({.id = segment.id,
                        .isMe = isMe,
                        .frame = {{x, laneTop + (laneHeight - height) / 2}, {barWidth, height}},
                        .radius = isMarked ? 3.0 : 5.0,
                        .opacity = isMarked || segment.start <= time ? 1.0 : 0.45});
    }
    return bars;
}

// Each bar is compared with the last one drawn in its own lane, so bars of the other lane in
// between do not stop a join. Bars at 10 to 20 and 18 to 30 become one from 10 to 30. A marked bar
// between plain ones keeps them apart, as does the change of opacity at the present time.
std::vector<TrackLanes::Bar> TrackLanes::joined(const std::vector<Bar>& bars) {
    std::vector<Bar> drawn;
    drawn.reserve(bars.size());
    // The index in `drawn` of the last bar of each lane, still open to join.
    std::optional<std::size_t> open[2];
    for (const Bar& bar : bars) {
        std::optional<std::size_t>& last = open[bar.isMe ? 0 : 1];
        if (last) {
            Bar& previous = drawn[*last];
            // Exact comparison of doubles works here because bars() takes these values from the
            // same few constants.
            const bool alike = previous.radius == bar.radius && previous.opacity == bar.opacity &&
                               previous.frame.origin.y == bar.frame.origin.y &&
                               previous.frame.size.height == bar.frame.size.height;
            if (alike && bar.frame.minX() <= previous.frame.maxX() && bar.frame.maxX() >= previous.frame.minX()) {
                const double minX = std::min(previous.frame.minX(), bar.frame.minX());
                const double maxX = std::max(previous.frame.maxX(), bar.frame.maxX());
                previous.frame.origin.x = minX;
                previous.frame.size.width = maxX - minX;
                continue;
            }
        }
        // This writes through the reference into the lane's entry, so the next bar of the lane is
        // compared with this one.
        last = drawn.size();
        drawn.push_back(bar);
    }
    return drawn;
}

// Gives one centre per bookmark in the same order, on the same scale as the bars; a bookmark past
// the end sits on the trailing edge.
std::vector<double> TrackLanes::dotCenters(const std::vector<double>& bookmarks, double duration, double width) {
    const double scale = std::max(duration, 1.0);
    std::vector<double> centers;
    for (double time : bookmarks) centers.push_back(width * clamped(time / scale));
    return centers;
}

double TrackLanes::playheadCenter(double time, double duration, double width) {
    return duration > 0 ? width * clamped(time / duration) : 0;
}

// At x 150 of 300 with a duration of 600 this gives 300, and places outside the lanes give 0 or
// the duration. A width of 1 or less, as before the first layout, is not divided by: x itself is
// then taken as the fraction.
double TrackLanes::seekTime(double x, double width, double duration) {
    return clamped(width > 1 ? x / width : x) * duration;
}

View TrackLanes::body() const {
    // The canvas may draw after this value is gone, so it keeps a shared snapshot, and copying the
    // closure does not copy the segments.
    auto shared = std::make_shared<const TrackLanes>(*this);
    View area = Canvas([shared](GraphicsContext& context, Size size) {
        const double width = size.width;
        for (int lane = 0; lane < 2; ++lane) {
            const double top = lane * (laneHeight + laneSpacing);
            context.fill(Path::roundedRect({{0, top + 2}, {width, 10}}, 5), Palette::hairline.opacity(0.5));
        }
        for (const Bar& bar : joined(bars(shared->segments, shared->duration, shared->time, shared->marked, width))) {
            context.setOpacity(bar.opacity);
            context.fill(Path::roundedRect(bar.frame, bar.radius), bar.isMe ? Palette::ink : Palette::bookmark);
        }
        // Without this reset the dots and the playhead would take the opacity of the last bar.
        context.setOpacity(1);
        for (double x : dotCenters(shared->bookmarks, shared->duration, width)) {
            // The dots lie wholly above the area, from -9 to 0, each with a 1.5-point rim in the
            // card's colour.
            const Rect dot{{x - dotSize / 2, -dotSize}, {dotSize, dotSize}};
            context.fill(Path::ellipse(dot), Palette::card);
            context.fill(Path::ellipse(dot.insetBy(1.5, 1.5)), Palette::accent);
        }
        const double head = playheadCenter(shared->time, shared->duration, width);
        context.fill(Path::roundedRect({{head - 1, (areaHeight - playheadHeight) / 2}, {2, playheadHeight}}, 1),
                     Palette::ink);
    });
    auto seek = this->seek;
    const double duration = this->duration;
    const double time = this->time;
    // The width the lanes were last laid out at, for the drag.
    auto laidOut = std::make_shared<std::pair<double, double>>(0, 0);  // leading edge, width
    // Must run before a drag can be placed, since it fills in the pair the drag handler reads.
    auto lanesArea = [area, seek, duration, time, laidOut](double x, double width) {
        *laidOut = {x, width};
        return area.frame(width, areaHeight)
            .accessibilityElement(AccessibilityChildren::ignore)
            .accessibilityLabel(localized("Доріжки зустрічі"))
            .accessibilityValue(timeText(time))
            .accessibilityAdjustable([seek, time] { if (seek) seek(time + accessibilityStep); },
                                     [seek, time] { if (seek) seek(time - accessibilityStep); })
            .identifier("lanes");
    };
    View labels = VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                         {Text(localized("Я")).frame({.height = 14}), Text(localized("Співрозмовники")).frame({.height = 14})})
                      .font(Font::system(11, Font::semibold))
                      .foreground(Palette::inkSecondary)
                      .frame({.width = labelColumn, .alignment = Alignment::leading()});
    // The labels stand beside the lanes when the lanes keep 160 points.
    return GeometryReader([labels, lanesArea](Size size) -> View {
               // The limit is 104 + 8 + 160 = 272: at that width the lanes start at 112 and are
               // 160 wide, while at 271 they take the whole width without labels.
               if (size.width >= labelColumn + labelGap + widestLanes) {
                   return HStack({.spacing = labelGap}, {labels, lanesArea(labelColumn + labelGap, size.width - labelColumn - labelGap)});
               }
               return lanesArea(0, std::max(size.width, narrowestLanes));
           })
        .frame({.height = areaHeight, .minWidth = narrowestLanes})
        .contentShape(Rectangle())
        .onDrag({.minimumDistance = 0, .onChanged = [seek, duration, laidOut](const DragValue& value) {
                     // The drag is in this view's coordinates; the lanes may stand after the labels.
                     const auto [x, width] = *laidOut;
                     // In a view 412 wide the lanes start at 112 and are 300 wide, so a press at
                     // 262 seeks to the middle. A press on the labels gives a negative x and seeks
                     // to the start.
                     if (seek) seek(seekTime(value.location.x - x, width, duration));
                 }});
}

}  // namespace tovira
