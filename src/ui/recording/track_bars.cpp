/*
 * Turns a level history into bar rectangles and paints them on a canvas. The canvas passes its
 * size to the layout, which picks a bar count, takes that many of the newest levels and places one
 * vertically centred bar for each.
 */
#include "ui/recording/track_bars.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/canvas.h"

namespace tovira {

namespace {

// The bars are at least this wide where they fit; the count stays within
// the two limits whatever the width.
constexpr double narrowestBar = 6;
// Above faintBars, so some bars keep full opacity at any width.
constexpr long fewestBars = 10;
constexpr long mostBars = 80;
constexpr double lowestBar = 4;
constexpr std::size_t faintBars = 5;
constexpr double faintOpacity = 0.35;

}  // namespace

// Three levels and a count of 5 give two zeros, then the three levels; a count of 2 gives the last
// two.
std::vector<float> lastLevels(const std::vector<float>& levels, std::size_t count) {
    std::vector<float> values(count, 0.0F);
    const std::size_t taken = std::min(count, levels.size());
    std::copy(levels.end() - static_cast<std::ptrdiff_t>(taken), levels.end(),
              values.end() - static_cast<std::ptrdiff_t>(taken));
    return values;
}

std::vector<TrackBars::Bar> TrackBars::layout(kit::Size size, double gap, const std::vector<float>& levels) {
    const double width = size.width;
    const double height = size.height;
    // The last bar has no gap after it, hence the added one. A width of 200 with a gap of 4 gives
    // 204 / 10, cut to 20 bars, each (200 - 76) / 20 = 6.2 wide.
    const long fitting = static_cast<long>((width + gap) / (gap + narrowestBar));
    const auto count = static_cast<std::size_t>(std::clamp(fitting, fewestBars, mostBars));

    const std::vector<float> values = lastLevels(levels, count);

    const double barWidth = (width - gap * static_cast<double>(count - 1)) / static_cast<double>(count);
    const double radius = std::min(barWidth / 2, 3.0);
    const double lowest = std::min(height, lowestBar);

    std::vector<Bar> bars;
    bars.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const float v = values[index];
        const float square = v * v;
        // Squaring holds quiet levels down. At height 64 a level of 0.5 gives 4 + 60 * 0.25 = 19,
        // and silence still shows a bar of 4.
        const double barHeight = lowest + (height - lowest) * static_cast<double>(square);
        bars.push_back({
            .frame = {{(barWidth + gap) * static_cast<double>(index), (height - barHeight) / 2}, {barWidth, barHeight}},
            .cornerRadius = radius,
            .opacity = index + faintBars < count ? 1.0 : faintOpacity,
        });
    }
    return bars;
}

kit::View TrackBars::body() const {
    return kit::Canvas([levels = levels, color = color, gap = gap](kit::GraphicsContext& context, kit::Size size) {
               for (const Bar& bar : layout(size, gap, levels)) {
                   context.setOpacity(bar.opacity);
                   context.fill(kit::Path::roundedRect(bar.frame, bar.cornerRadius), color);
               }
           })
        .accessibilityHidden();
}

}  // namespace tovira
