#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovira::testing {

// The host time `TimedPlayback::play` takes: the monotonic clock, in
// nanoseconds.
std::uint64_t hostNow();

// A playback stream into one sink of the test's sound server that plays
// sounds at chosen host times, to within a few milliseconds: it knows when
// what it writes will be heard, from the stream's latency, and places each
// sound there. Silence in between keeps the stream, and its sink, running.
class TimedPlayback {
public:
    // Returns once the stream runs; a failure to start is a test failure.
    // `server` is an address; none is the one PULSE_SERVER names. `ahead` is
    // how much the stream keeps written ahead of what is heard: the default
    // keeps the timing tight, a longer one rides out a starved machine where
    // only what is heard matters, not when to the millisecond.
    explicit TimedPlayback(const std::string& sink, std::optional<std::string> server = std::nullopt,
                           double ahead = 0.02);
    ~TimedPlayback();
    TimedPlayback(const TimedPlayback&) = delete;
    TimedPlayback& operator=(const TimedPlayback&) = delete;

    // Plays `samples` (mono, 48 kHz) from host time `at`, which must lie
    // further ahead than the stream's latency (a tenth of a second will do).
    void play(std::vector<float> samples, std::uint64_t at);

    // A sine tone of `seconds` at `amplitude`.
    static std::vector<float> tone(double seconds, float amplitude, double frequency = 440);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tovira::testing
