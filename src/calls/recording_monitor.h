#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/track_meter.h"
#include "calls/recording_problem.h"

namespace tovira {

// The displayed level of each track of a recording, 0 to 1.
struct TrackLevels {
    float me = 0;
    float others = 0;

    friend bool operator==(const TrackLevels&, const TrackLevels&) = default;
};

// What one tick of the recording monitor reads off the main thread.
struct MonitorReading {
    TrackMeter microphone{};
    TrackMeter others{};
    // Whether a process other than this one plays audio; none on a tick that
    // does not check.
    std::optional<bool> otherPlaying{};
    // The last write of a track failed for want of room on the disk.
    bool diskFull = false;
};

// The judgement of the recording monitor over one recording: from each
// tick's meter readings it works out the levels to show and the problems in
// force, and when the other applications' capture should be rebuilt. Keeps
// the state of one run of the loop (ticks so far, since when another process
// plays, the last rebuild); every recording gets a fresh one. Times are host
// times, 0 meaning never.
class RecordingMonitor {
public:
    // The loop's period, in seconds.
    static constexpr double period = 0.1;
    // Every tenth tick (about once a second) asks whether another process plays.
    static constexpr std::int64_t checkEvery = 10;
    static constexpr std::size_t historyLength = 80;

    struct Tick {
        TrackLevels levels{};
        // Even ticks (every 200 ms) add their levels to the history.
        bool appendsHistory = false;
        std::vector<RecordingProblem> problems{};
        // The other applications are not heard and no rebuild was asked for
        // in the last 10 s.
        bool rebuildsTap = false;
    };

    // `reference` is the recording's host-time start; `othersAllowed` whether
    // the other applications' track is recorded.
    RecordingMonitor(std::uint64_t reference, bool othersAllowed)
        : reference_(reference), othersAllowed_(othersAllowed) {}

    // Whether the coming tick asks whether another process plays.
    bool isCheckingTick() const { return othersAllowed_ && tickCount_ % checkEvery == 0; }
    std::int64_t tickCount() const { return tickCount_; }

    // Judges the coming tick's reading, taken at `now`, against the levels
    // shown so far, and counts the tick.
    Tick tick(const MonitorReading& reading, std::uint64_t now, TrackLevels shown);

    // Whether host time `time` is more than `seconds` before `now`: a moment
    // that never happened (0) is older than anything, one in the future
    // older than nothing.
    static bool isOlder(std::uint64_t time, std::uint64_t now, double seconds);

private:
    std::uint64_t reference_;
    bool othersAllowed_;
    std::int64_t tickCount_ = 0;
    // Since when every check found another process playing.
    std::optional<std::uint64_t> playingSince_{};
    std::uint64_t lastRebuild_ = 0;
};

}  // namespace tovira
