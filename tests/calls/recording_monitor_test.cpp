/*
 * Drives RecordingMonitor with invented meters on an invented host clock, so that its time limits
 * are checked to the tick without waiting. The run helper stands in for the monitor's caller: it
 * builds a reading, answers the question about other programs when the monitor wants it, and hands
 * the last levels back in. The tests then look at the judgements by index, where tick n falls n
 * tenths of a second after the start. Limits have to be exceeded, not just met, which is why first
 * reports fall on ticks such as 21 and 31.
 */
#include "calls/recording_monitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tovira {
namespace {

using Problems = std::vector<RecordingProblem>;

// In nanoseconds, so 1000 s. It is far from 0 because a stamp of 0 means never, and no time made
// by at() may be mistaken for that. The 0.5 added there rounds to the nearest nanosecond; without
// it a product such as 3 * 0.1 could land one off and upset the checks on exact limits.
constexpr std::uint64_t reference = 1'000'000'000'000;

// The host time `seconds` after the reference.
std::uint64_t at(double seconds) { return reference + static_cast<std::uint64_t>(seconds * 1e9 + 0.5); }

// Runs the monitor's ticks, one every 100 ms from the reference, reading
// what `meters` gives at each tick's time; a checking tick is answered by
// `playing`. Returns every tick's judgement.
std::vector<RecordingMonitor::Tick> run(RecordingMonitor& monitor, int ticks,
                                        const std::function<MonitorReading(double seconds)>& meters,
                                        const std::function<bool(double seconds)>& playing = {}) {
    std::vector<RecordingMonitor::Tick> judged;
    // The levels of the tick before, which the monitor needs to let a stale level fall step by
    // step.
    TrackLevels shown;
    for (int index = 0; index < ticks; ++index) {
        const double seconds = index * RecordingMonitor::period;
        MonitorReading reading = meters(seconds);
        // Asked before tick() is called for the same round. On other ticks the reading keeps what
        // the meters gave, and without a `playing` function the answer is false.
        if (monitor.isCheckingTick()) reading.otherPlaying = playing && playing(seconds);
        judged.push_back(monitor.tick(reading, at(seconds), shown));
        shown = judged.back().levels;
    }
    return judged;
}

// A track that delivers a buffer every 10 ms, loud or silent.
TrackMeter delivering(double seconds, float level, std::optional<double> lastSound) {
    // The newest buffer is stamped with the time passed in, so a caller that caps `seconds` gets a
    // track whose buffers stop. Without a last sound the stamp is 0, for never.
    return {level, at(seconds), lastSound ? at(*lastSound) : 0};
}

TEST(RecordingProblemTest, RawValuesAreTheCaseNames) {
    for (const auto& [problem, text] : std::vector<std::pair<RecordingProblem, const char*>>{
             {RecordingProblem::diskFull, "diskFull"},
             {RecordingProblem::microphoneStopped, "microphoneStopped"},
             {RecordingProblem::microphoneSilent, "microphoneSilent"},
             {RecordingProblem::othersNotHeard, "othersNotHeard"},
             {RecordingProblem::othersNotAllowed, "othersNotAllowed"}}) {
        EXPECT_EQ(rawValue(problem), text);
        EXPECT_EQ(recordingProblem(text), problem);
    }
    // The lookup is exact: another case or an empty text gives no problem.
    EXPECT_EQ(recordingProblem("MicrophoneStopped"), std::nullopt);
    EXPECT_EQ(recordingProblem(""), std::nullopt);
    EXPECT_EQ(rawValues({RecordingProblem::microphoneSilent, RecordingProblem::othersNotHeard}),
              "microphoneSilent, othersNotHeard");
    EXPECT_EQ(rawValues({}), "");
}

TEST(RecordingMonitorTest, OlderThanIsStrictAndNeverForTheFuture) {
    // The reference is exactly 1000 s after 0, which a strict comparison alone would not call
    // older than 1000 s. It is true because 0 stands for never.
    EXPECT_TRUE(RecordingMonitor::isOlder(0, at(0), 1000));
    // The stamp lies 1 s after now. Subtracting the unsigned times would wrap round to an enormous
    // age.
    EXPECT_FALSE(RecordingMonitor::isOlder(at(5), at(4), 0));
    // An age of exactly 2 s is within the limit; one microsecond more, below, is not.
    EXPECT_FALSE(RecordingMonitor::isOlder(at(1), at(3), 2));
    EXPECT_TRUE(RecordingMonitor::isOlder(at(1), at(3.000001), 2));
}

TEST(RecordingMonitorTest, MicrophoneProblemsWaitForTheStartGrace) {
    struct Case {
        const char* name;
        std::function<TrackMeter(double)> microphone;
        // The first tick that reports a problem, and which.
        int firstTick;
        Problems problems;
    };
    const std::vector<Case> cases = {
        {"no buffer ever", [](double) { return TrackMeter{}; }, 21, {RecordingProblem::microphoneStopped}},
        {"only silent buffers", [](double s) { return delivering(s, 0, std::nullopt); }, 21,
         {RecordingProblem::microphoneSilent}},
        {"sound until 1.5 s, then silence", [](double s) { return delivering(s, s <= 1.5 ? 0.5f : 0, std::min(s, 1.5)); },
         46, {RecordingProblem::microphoneSilent}},
        {"buffers until 1 s", [](double s) { return delivering(std::min(s, 1.0), 0.5f, std::min(s, 1.0)); }, 31,
         {RecordingProblem::microphoneStopped}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMonitor monitor(reference, true);
        // The other programs' meter stays empty, but nobody is said to be playing, so no problem
        // of theirs mixes in.
        const auto ticks = run(monitor, 60, [&](double s) { return MonitorReading{c.microphone(s), {}, {}}; });
        for (int index = 0; index < 60; ++index) {
            SCOPED_TRACE(index);
            // The whole list is compared. A microphone whose buffers stopped is therefore reported
            // as stopped alone, even once its last sound is also more than 3 s old.
            EXPECT_EQ(ticks[index].problems, index < c.firstTick ? Problems{} : c.problems);
        }
    }
}

TEST(RecordingMonitorTest, DisplayedLevelFallsByAStepATickOnceTheMeterIsStale) {
    RecordingMonitor monitor(reference, true);
    // Full scale until 0.2 s, then no more buffers: the meter keeps its last level.
    const auto ticks = run(monitor, 19, [](double s) { return MonitorReading{delivering(std::min(s, 0.2), 1, 0.2), {}, {}}; });
    // Fresh up to 0.3 s after the last buffer (tick 5), then 0.08 less a tick,
    // reaching 0 in 13 ticks.
    for (int index = 0; index <= 5; ++index) EXPECT_FLOAT_EQ(ticks[index].levels.me, 1) << index;
    EXPECT_FLOAT_EQ(ticks[6].levels.me, 0.92f);
    EXPECT_FLOAT_EQ(ticks[7].levels.me, 0.84f);
    // Twelve steps of 0.08 leave 0.04. Their rounding errors add up, so the comparison allows a
    // small margin.
    EXPECT_NEAR(ticks[17].levels.me, 0.04f, 1e-5);
    // The thirteenth step would give -0.04, and the level is held at 0.
    EXPECT_FLOAT_EQ(ticks[18].levels.me, 0);
    EXPECT_FLOAT_EQ(ticks[5].levels.others, 0);
}

TEST(RecordingMonitorTest, AMeterStampedInTheFutureIsFresh) {
    RecordingMonitor monitor(reference, true);
    // The meter is stamped 4 s after the tick's own time. The levels shown before are empty, so
    // 0.7 can only come from the meter itself.
    const auto tick = monitor.tick({TrackMeter{0.7f, at(9), at(9)}, {}, {}}, at(5), {});
    EXPECT_FLOAT_EQ(tick.levels.me, 0.7f);
    EXPECT_TRUE(tick.problems.empty());
}

TEST(RecordingMonitorTest, DeniedOtherAppsAreReportedFromTheFirstTickAndNeverChecked) {
    RecordingMonitor monitor(reference, false);
    EXPECT_FALSE(monitor.isCheckingTick());
    // The microphone is heard and `playing` would answer true, but no tick asks for it, so
    // othersNotHeard never joins the list.
    const auto ticks = run(monitor, 50, [](double s) { return MonitorReading{delivering(s, 0.5f, s), {}, {}}; },
                           [](double) { return true; });
    for (const auto& tick : ticks) EXPECT_EQ(tick.problems, Problems{RecordingProblem::othersNotAllowed});
}

TEST(RecordingMonitorTest, UnheardOtherAppsAskForARebuildAtMostEveryTenSeconds) {
    RecordingMonitor monitor(reference, true);
    // Another process plays from the start until 14 s; the capture hears nothing.
    const auto ticks = run(monitor, 150, [](double s) { return MonitorReading{delivering(s, 0.5f, s), {}, {}}; },
                           [](double s) { return s < 14; });
    std::vector<int> rebuilds;
    for (int index = 0; index < 150; ++index) {
        // Tick 31 is the first past 3 s. At tick 140, exactly 14 s, the other process no longer
        // plays and the problem goes at once.
        const bool notHeard = index >= 31 && index < 140;
        EXPECT_EQ(ticks[index].problems, notHeard ? Problems{RecordingProblem::othersNotHeard} : Problems{}) << index;
        if (ticks[index].rebuildsTap) rebuilds.push_back(index);
    }
    // The second request comes 10.1 s after the first: at tick 131 exactly 10 s have passed, which
    // is not yet enough. The problem itself stays reported in between.
    EXPECT_EQ(rebuilds, (std::vector<int>{31, 132}));
}

TEST(RecordingMonitorTest, AFullDiskIsToldFirstFromTheTickThatReadsItUntilAWriteGoesThrough) {
    RecordingMonitor monitor(reference, true);
    // A microphone that never had sound, and writes that fail from 3 s to 4 s.
    const auto ticks = run(monitor, 50, [](double s) {
        return MonitorReading{.microphone = delivering(s, 0, std::nullopt),
                              .others = delivering(s, 0.2f, s),
                              .diskFull = s >= 3 && s < 4};
    });
    for (int index = 0; index < 50; ++index) {
        // Built in the order the monitor must keep, since vectors compare by position: from tick
        // 30 to 39 both problems stand, with the disk first. The disk has no grace and shows on
        // the very tick that reads it.
        Problems expected;
        if (index >= 30 && index < 40) expected.push_back(RecordingProblem::diskFull);
        if (index >= 21) expected.push_back(RecordingProblem::microphoneSilent);
        EXPECT_EQ(ticks[index].problems, expected) << index;
    }
}

TEST(RecordingMonitorTest, HeardOtherAppsAreNoProblem) {
    RecordingMonitor monitor(reference, true);
    // Differs from the unheard case in the other programs' meter, which has sound at every tick.
    // The 60 ticks run well past tick 31, where that case first reports.
    const auto ticks = run(monitor, 60,
                           [](double s) { return MonitorReading{delivering(s, 0.5f, s), delivering(s, 0.2f, s), {}}; },
                           [](double) { return true; });
    for (const auto& tick : ticks) EXPECT_TRUE(tick.problems.empty());
}

}  // namespace
}  // namespace tovira
