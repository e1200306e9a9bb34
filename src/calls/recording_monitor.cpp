#include "calls/recording_monitor.h"

#include <algorithm>

#include "base/clock.h"

namespace tovira {
namespace {

// A meter's level counts while its last buffer is this fresh.
constexpr double freshness = 0.3;
// How far the displayed level may fall in one tick.
constexpr float decay = 0.08f;
// No microphone problem is told this soon after the start.
constexpr double startGrace = 2;
constexpr double microphoneStoppedAfter = 2;
constexpr double microphoneSilentAfter = 3;
constexpr double othersNotHeardAfter = 3;
constexpr double rebuildEvery = 10;

float displayed(const TrackMeter& meter, std::uint64_t now, float shown) {
    const float fresh = RecordingMonitor::isOlder(meter.lastBuffer, now, freshness) ? 0 : meter.level;
    return std::max(fresh, shown - decay);
}

}  // namespace

bool RecordingMonitor::isOlder(std::uint64_t time, std::uint64_t now, double seconds) {
    if (time == 0) return true;
    if (now <= time) return false;
    return Clock::hostTimeToSeconds(Clock::hostTimeToNanos(now - time)) > seconds;
}

RecordingMonitor::Tick RecordingMonitor::tick(const MonitorReading& reading, std::uint64_t now, TrackLevels shown) {
    if (reading.otherPlaying) {
        if (!*reading.otherPlaying) {
            playingSince_.reset();
        } else if (!playingSince_) {
            playingSince_ = now;
        }
    }

    Tick result;
    result.levels = {displayed(reading.microphone, now, shown.me), displayed(reading.others, now, shown.others)};
    result.appendsHistory = tickCount_ % 2 == 0;

    // First: of all the problems, only this one loses what is heard, and
    // the first problem is the one a status line names.
    if (reading.diskFull) result.problems.push_back(RecordingProblem::diskFull);
    if (isOlder(reference_, now, startGrace)) {
        if (isOlder(reading.microphone.lastBuffer, now, microphoneStoppedAfter)) {
            result.problems.push_back(RecordingProblem::microphoneStopped);
        } else if (isOlder(reading.microphone.lastSound, now, microphoneSilentAfter)) {
            result.problems.push_back(RecordingProblem::microphoneSilent);
        }
    }
    if (!othersAllowed_) result.problems.push_back(RecordingProblem::othersNotAllowed);
    if (playingSince_ && isOlder(*playingSince_, now, othersNotHeardAfter) &&
        isOlder(reading.others.lastBuffer, now, othersNotHeardAfter)) {
        result.problems.push_back(RecordingProblem::othersNotHeard);
        if (isOlder(lastRebuild_, now, rebuildEvery)) {
            result.rebuildsTap = true;
            lastRebuild_ = now;
        }
    }

    ++tickCount_;
    return result;
}

}  // namespace tovira
