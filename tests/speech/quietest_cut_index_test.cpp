/*
 * Tests where quietestCutIndex cuts a window: it splits the last searchLength samples into frames
 * of 1'600 and returns the middle of the quietest, 800 past its start, or the sample count when no
 * frame fits.
 */
#include "speech/quietest_cut_index.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace tovira {
namespace {

// `count` loud samples with the frames of 1 600 that start at `quiet`
// silent, and those that start at `softer` at a lower level.
std::vector<float> window(std::size_t count, std::vector<std::size_t> quiet = {},
                          std::vector<std::size_t> softer = {}) {
    std::vector<float> samples(count, 0.5f);
    for (std::size_t start : softer) std::fill_n(samples.begin() + start, 1'600, 0.1f);
    for (std::size_t start : quiet) std::fill_n(samples.begin() + start, 1'600, 0.0f);
    return samples;
}

TEST(QuietestCutIndex, CutsInTheMiddleOfTheQuietestFrameOfTheTail) {
    // With 10'000 samples and a tail of 5'000 the frames start at 5'000, 6'600 and 8'200. Silence
    // from 6'000 to 7'600 covers 600 samples of the first and 1'000 of the second, so the cut is
    // 6'600 + 800 = 7'400. When the tail is longer than the window, frames start at 1'600, not at
    // 0: 4'000 samples give 2'400, and 3'199 have no room for a frame.
    const struct {
        const char* name;
        std::vector<float> samples;
        std::size_t searchLength;
        std::size_t cut;
    } cases[] = {
        {"a silent tail: its first frame", window(4'800'000, {4'480'000, 4'481'600, 4'600'000}), 320'000, 4'480'800},
        {"the quietest frame", window(4'800'000, {}, {4'499'200}), 320'000, 4'500'000},
        {"an earlier frame wins a tie", window(4'800'000, {4'700'800, 4'600'000}), 320'000, 4'600'800},
        {"frames count from the tail's start", window(10'000, {6'600}), 5'000, 7'400},
        {"quiet across two frames: the one with more of it", window(10'000, {6'000}), 5'000, 7'400},
        {"a frame must end within the window", window(10'000, {8'400}), 5'000, 9'000},
        {"quiet outside the tail does not count", window(4'800'000, {4'000'000}, {4'790'400}), 320'000, 4'791'200},
        {"the first frame is never taken", window(4'000, {0}), 320'000, 2'400},
        {"room for one frame", window(3'200, {0}), 320'000, 2'400},
        {"no room for a frame: no cut", window(3'199), 320'000, 3'199},
        {"no samples", {}, 320'000, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(quietestCutIndex(test.samples, test.searchLength), test.cut);
    }
}

}  // namespace
}  // namespace tovira
