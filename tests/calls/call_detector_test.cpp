/*
 * Feeds CallDetector hand-written process lists and times, and checks the events, the offer and
 * the next deadline it answers with. Time comes in as an argument: updateProcesses brings a new
 * list, evaluateTracks only lets time pass, and both return the calls that began or ended. In
 * these tests an application with input and output both on for 4 s begins a call, the call can be
 * offered for 30 s, and 15 s with neither direction on end it. Recording sits on top of this: it
 * picks one call, follows it and tells when it ended.
 */
#include "calls/call_detector.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tovira {

// googletest finds PrintTo by argument-dependent lookup, so it must stand in the namespace of the
// type; inside the unnamed namespace it would not be found and a failure would print raw bytes.
void PrintTo(const CallDetector::Call& call, std::ostream* out) {
    *out << "call " << call.id << " in " << call.app << " since " << call.since;
}

void PrintTo(const CallDetector::Event& event, std::ostream* out) {
    *out << (event.kind == CallDetector::Event::Kind::began ? "began " : "ended ");
    PrintTo(event.call, out);
}

namespace {

using Call = CallDetector::Call;
using Event = CallDetector::Event;
using Process = CallDetector::Process;
using Processes = std::vector<Process>;

constexpr std::int32_t ownPID = 4242;
const std::string ownBundleID = "app.tovira.Tovira";
const std::string zoom = "us.zoom.xos";
const std::string discord = "com.hnc.Discord";
// The capital C sorts before the lower-case keys of the other two, which decides the ids when
// calls begin together.
const std::string webex = "Cisco-Systems.Spark";

// An application in a call has both directions on, in one process or spread over several. The
// default id differs from ownPID; where a list holds several processes, each is given its own.
Process both(const std::string& app, std::int32_t pid = 100) {
    return {.pid = pid, .bundleID = app, .input = true, .output = true};
}
Process capturing(const std::string& app, std::int32_t pid = 100) {
    return {.pid = pid, .bundleID = app, .input = true};
}
Process playing(const std::string& app, std::int32_t pid = 100) {
    return {.pid = pid, .bundleID = app, .output = true};
}

// since is the moment the call fell due, 4 s after both directions were first seen, not the time
// of the list or wake-up that reported it.
std::vector<Event> began(std::int64_t id, const std::string& app, double since) {
    return {Event::began({id, app, since})};
}
std::vector<Event> ended(std::int64_t id, const std::string& app, double since) {
    return {Event::ended({id, app, since})};
}

// One moment of a timeline: a process list seen at `t` (or, without one, a
// wake-up at `t`), then what the detector must say.
struct Step {
    double t;
    std::optional<Processes> list;
    std::vector<Event> events{};
    // The id of the call on offer after the step. An offer needs both directions on at that
    // moment, so one direction alone keeps a call going but takes its offer away until the other
    // returns.
    std::optional<std::int64_t> offer{};
    // The earliest of a pending begin, a pending end and the end of the current offer. With a call
    // begun at 4 and another application first seen at 10, it is 14, not 34. The window of a call
    // that is not on offer does not count.
    std::optional<double> deadline{};
    // Done to the detector before the list or the wake-up.
    std::function<void(CallDetector&)> before{};
};

struct Timeline {
    const char* name;
    std::vector<Step> steps;
};

TEST(CallDetectorTest, Timelines) {
    // Hooks for Step::before: declining and pausing act between moments, and the step's
    // expectations already include their effect.
    const auto decline = [](std::int64_t id) { return [id](CallDetector& detector) { detector.decline(id); }; };
    const auto pause = [](CallDetector& detector) { detector.isPaused = true; };
    const auto unpause = [](CallDetector& detector) { detector.isPaused = false; };
    const std::vector<Timeline> timelines = {
        {"both directions for 4 s begin a call; a pause in between starts the count afresh",
         {
             {0, Processes{both(zoom)}, {}, std::nullopt, 4},
             {3.9, Processes{capturing(zoom)}, {}, std::nullopt, std::nullopt},
             {5, Processes{both(zoom)}, {}, std::nullopt, 9},
             {8.9, std::nullopt, {}, std::nullopt, 9},
             {9, std::nullopt, began(1, zoom, 9), 1, 39},
         }},
        {"a late wake-up dates the call from when both were first seen",
         {
             {10, Processes{both(zoom)}, {}, std::nullopt, 14},
             {20, std::nullopt, began(1, zoom, 14), 1, 44},
             {43.9, std::nullopt, {}, 1, 44},
             {44, std::nullopt, {}, std::nullopt, std::nullopt},
         }},
        {"the processes of one application are pooled",
         {
             {0, Processes{capturing(zoom, 1), playing("us.zoom.xos.helper", 2)}, {}, std::nullopt, 4},
             {4, Processes{capturing(zoom, 1), playing("us.zoom.xos.helper", 2)}, began(1, zoom, 4), 1, 34},
         }},
        {"quiet for 14.9 s goes on, for 15 s ends; a new call gets a new id",
         {
             {0, Processes{both(zoom)}, {}, std::nullopt, 4},
             {4, std::nullopt, began(1, zoom, 4), 1, 34},
             {10, Processes{}, {}, std::nullopt, 25},
             {24.9, Processes{playing(zoom)}, {}, std::nullopt, std::nullopt},
             {26, Processes{both(zoom)}, {}, 1, 34},
             {27, Processes{}, {}, std::nullopt, 42},
             {41.9, std::nullopt, {}, std::nullopt, 42},
             {42, std::nullopt, ended(1, zoom, 4), std::nullopt, std::nullopt},
             {43, Processes{both(zoom)}, {}, std::nullopt, 47},
             {47, std::nullopt, began(2, zoom, 47), 2, 77},
         }},
        {"calls beginning together get ids in the order of their keys, not of the list",
         {
             {0, Processes{both(zoom, 1), both(discord, 2), both(webex, 3)}, {}, std::nullopt, 4},
             {4,
              std::nullopt,
              {Event::began({1, webex, 4}), Event::began({2, discord, 4}), Event::began({3, zoom, 4})},
              3,
              34},
         }},
        {"a declined call lets an older live call be offered",
         {
             {0, Processes{both(zoom, 1)}, {}, std::nullopt, 4},
             {4, std::nullopt, began(1, zoom, 4), 1, 34},
             {10, Processes{both(zoom, 1), both(discord, 2)}, {}, 1, 14},
             {14, std::nullopt, began(2, discord, 14), 2, 44},
             {15, std::nullopt, {}, 1, 34, decline(2)},
             {34, std::nullopt, {}, std::nullopt, std::nullopt},
         }},
        {"a declined call is offered again only as a new call",
         {
             {0, Processes{both(zoom)}, {}, std::nullopt, 4},
             {4, std::nullopt, began(1, zoom, 4), 1, 34},
             {5, std::nullopt, {}, std::nullopt, std::nullopt, decline(1)},
             {6, Processes{}, {}, std::nullopt, 21},
             {21, std::nullopt, ended(1, zoom, 4), std::nullopt, std::nullopt},
             {22, Processes{both(zoom)}, {}, std::nullopt, 26},
             {26, std::nullopt, began(2, zoom, 26), 2, 56},
         }},
        {"while paused there is no offer, yet begin and end deadlines stand",
         {
             {0, Processes{both(zoom)}, {}, std::nullopt, 4, pause},
             {4, std::nullopt, began(1, zoom, 4), std::nullopt, std::nullopt},
             {5, Processes{}, {}, std::nullopt, 20},
             {6, Processes{both(zoom)}, {}, 1, 34, unpause},
         }},
        {"time that goes backwards is absorbed",
         {
             {10, Processes{both(zoom)}, {}, std::nullopt, 14},
             {11, std::nullopt, {}, std::nullopt, 14},
             {5, Processes{both(zoom)}, {}, std::nullopt, 14},
             {14, std::nullopt, began(1, zoom, 14), 1, 44},
         }},
        // 4.1 - 0.1 is just below 4 in binary, but 0.1 + 4 is exactly 4.1.
        {"a begin that falls due exactly at a list is not lost to rounding",
         {
             {0.1, Processes{both(zoom)}, {}, std::nullopt, 0.1 + 4.0},
             {4.1, Processes{both(zoom)}, began(1, zoom, 0.1 + 4.0), 1, 0.1 + 4.0 + 30.0},
         }},
    };
    for (const Timeline& timeline : timelines) {
        // A new detector for each timeline, so ids start at 1 and no track or pause carries over.
        CallDetector detector(ownPID, ownBundleID);
        for (std::size_t index = 0; index < timeline.steps.size(); ++index) {
            const Step& step = timeline.steps[index];
            SCOPED_TRACE(std::string(timeline.name) + ", step " + std::to_string(index + 1));
            if (step.before) step.before(detector);
            const std::vector<Event> events =
                step.list ? detector.updateProcesses(*step.list, step.t) : detector.evaluateTracks(step.t);
            EXPECT_EQ(events, step.events);
            const std::optional<Call> offer = detector.pendingOffer();
            EXPECT_EQ(offer ? std::optional(offer->id) : std::nullopt, step.offer);
            EXPECT_EQ(detector.nextDeadline(), step.deadline);
        }
    }
}

TEST(CallDetectorTest, ProcessesThatNeverCount) {
    struct Case {
        const char* name;
        Process process;
        std::set<std::string> disabled{};
    };
    const std::vector<Case> cases = {
        {"this process", both(zoom, ownPID)},
        {"this application", both("APP.tovira.tovira")},
        {"a process inside this application",
         {.pid = 7, .bundleID = "helper", .appBundleID = "app.tovira.tovira", .input = true, .output = true}},
        {"a switched-off application", both(zoom), {zoom}},
        {"a process with no identifier", both("")},
        {"an audio tool", both("com.obsproject.obs-studio")},
        {"a process with neither direction running", {.pid = 7, .bundleID = zoom}},
    };
    for (const Case& c : cases) {
        CallDetector detector(ownPID, ownBundleID, c.disabled);
        EXPECT_EQ(detector.updateProcesses({c.process}, 0), std::vector<Event>{}) << c.name;
        // Four seconds on, a process that counted would begin a call here. The empty deadline
        // below also shows that no count was started.
        EXPECT_EQ(detector.updateProcesses({c.process}, 4), std::vector<Event>{}) << c.name;
        EXPECT_EQ(detector.nextDeadline(), std::nullopt) << c.name;
        EXPECT_TRUE(detector.allCalls().empty()) << c.name;
    }
}

// With an empty identifier of its own, a plain comparison would match the empty containing
// identifier and drop the process as its own.
TEST(CallDetectorTest, AnApplicationWithoutAnIdentifierOfItsOwnStillSeesEveryCall) {
    CallDetector detector(ownPID, "");
    const Process process{.pid = 7, .bundleID = zoom, .appBundleID = "", .input = true, .output = true};
    detector.updateProcesses({process}, 0);
    EXPECT_EQ(detector.updateProcesses({process}, 4), began(1, zoom, 4));
}

TEST(CallDetectorTest, KeysTakeTheRunningApplicationsLetterCase) {
    CallDetector detector(ownPID, ownBundleID);
    // The key comes from the helper's identifier cut at .helper, matched to this list in any
    // letter case.
    detector.running = {"com.apple.finder", "US.Zoom.XOS"};
    detector.updateProcesses({both("us.zoom.xos.helper")}, 0);
    EXPECT_EQ(detector.evaluateTracks(4), began(1, "US.Zoom.XOS", 4));
}

// Two calls: call 1 in Zoom since 4 s, call 2 in Discord since 6 s, both live
// at 10 s.
class RecordingTest : public ::testing::Test {
protected:
    // Zoom is first seen at 0 and Discord at 2, so they begin at 4 and 6. At 10 both are within
    // their 30 s windows, and Discord, the newer, is on offer.
    void SetUp() override {
        detector.updateProcesses({both(zoom, 1)}, 0);
        detector.updateProcesses({both(zoom, 1), both(discord, 2)}, 2);
        detector.evaluateTracks(4);
        detector.evaluateTracks(6);
        detector.evaluateTracks(10);
        ASSERT_EQ(detector.allCalls(), (std::vector<Call>{zoomCall, discordCall}));
    }

    std::optional<std::int64_t> recordedID() const {
        return detector.recorded() ? std::optional(detector.recorded()->id) : std::nullopt;
    }

    const Call zoomCall{1, zoom, 4};
    const Call discordCall{2, discord, 6};
    CallDetector detector{ownPID, ownBundleID};
};

TEST_F(RecordingTest, StartRecordsTheOfferElseTheNewestLiveCallElseTheNewestCall) {
    struct Case {
        const char* name;
        std::function<void(CallDetector&)> before;
        std::optional<std::int64_t> recorded;
    };
    const std::vector<Case> cases = {
        {"the offer", [](CallDetector&) {}, 2},
        {"the offer after the newest was declined", [](CallDetector& d) { d.decline(2); }, 1},
        {"the newest live call while paused", [](CallDetector& d) { d.isPaused = true; }, 2},
        {"the newest live call outside the offer window", [](CallDetector& d) { d.evaluateTracks(40); }, 2},
        {"the newest live call over a quiet newer one",
         [](CallDetector& d) {
             // Without the pause Zoom would be on offer and would be picked for that reason; the
             // pause leaves the choice to the rule for live calls.
             d.isPaused = true;
             d.updateProcesses({both(zoom, 1)}, 12);
         },
         1},
        {"the newest call when none is live", [](CallDetector& d) { d.updateProcesses({}, 12); }, 2},
        {"nothing without calls", [](CallDetector& d) { d.setDisabled({zoom, discord}); }, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each row changes a copy, so the fixture's two calls are the same start for the next row.
        CallDetector copy = detector;
        c.before(copy);
        copy.setRecording(true);
        // Recording is on even when there is no call to go with it, and no offer is made
        // meanwhile.
        EXPECT_TRUE(copy.isRecording()) << c.name;
        EXPECT_EQ(copy.recorded() ? std::optional(copy.recorded()->id) : std::nullopt, c.recorded) << c.name;
        EXPECT_EQ(copy.pendingOffer(), std::nullopt) << c.name;
    }
}

// A recording started with no call at hand stays open for one and takes the first that begins.
TEST(CallDetectorTest, ACallThatBeginsAfterARecordingWithoutOneBecomesTheRecordedCall) {
    CallDetector fresh(ownPID, ownBundleID);
    fresh.setRecording(true);
    EXPECT_EQ(fresh.recorded(), std::nullopt);
    fresh.updateProcesses({both(zoom)}, 0);
    EXPECT_EQ(fresh.evaluateTracks(4), began(1, zoom, 4));
    EXPECT_EQ(fresh.recorded(), (Call{1, zoom, 4}));
}

// The new call is still reported as an event; the recording keeps to call 2 because that one has
// not ended.
TEST_F(RecordingTest, ANewCallDoesNotTakeOverWhileTheRecordedOneLasts) {
    detector.setRecording(true);
    detector.updateProcesses({both(zoom, 1), both(discord, 2), both(webex, 3)}, 11);
    EXPECT_EQ(detector.evaluateTracks(15), began(3, webex, 15));
    EXPECT_EQ(recordedID(), 2);
}

TEST_F(RecordingTest, StoppingDeclinesTheRecordedCallWhileItRuns) {
    detector.setRecording(true);
    // Stopping puts call 2 among the declined, so it is not offered again. Call 1 is still within
    // its window, which runs to 34, and is offered instead.
    detector.setRecording(false);
    EXPECT_EQ(detector.recorded(), std::nullopt);
    EXPECT_EQ(detector.declined(), (std::set<std::int64_t>{2}));
    EXPECT_EQ(detector.pendingOffer(), zoomCall);

    // Its end takes it out of the declined set again.
    detector.updateProcesses({both(zoom, 1)}, 12);
    // Discord is missing from the list since 12 and ends 15 s later, at 27.
    EXPECT_EQ(detector.evaluateTracks(27), ended(2, discord, 6));
    EXPECT_TRUE(detector.declined().empty());
}

// The call ended before the stop, so there is nothing left to decline; the stop also clears the
// notice held by ended().
TEST_F(RecordingTest, StoppingAfterTheRecordedCallEndedDeclinesNothing) {
    detector.setRecording(true);
    detector.updateProcesses({both(zoom, 1)}, 12);
    detector.evaluateTracks(27);
    detector.setRecording(false);
    EXPECT_TRUE(detector.declined().empty());
    EXPECT_EQ(detector.ended(), std::nullopt);
}

TEST_F(RecordingTest, TheRecordedCallEnding) {
    detector.setRecording(true);
    detector.updateProcesses({both(zoom, 1)}, 12);
    EXPECT_EQ(detector.evaluateTracks(27), ended(2, discord, 6));
    // ended() holds the recorded call once it is over, and recorded() keeps it too, since the
    // recording has not been stopped. clearEnded drops the first and leaves the second.
    EXPECT_EQ(detector.ended(), discordCall);
    EXPECT_EQ(detector.recorded(), discordCall);

    // The user keeps recording.
    detector.clearEnded();
    EXPECT_EQ(detector.ended(), std::nullopt);
    EXPECT_EQ(detector.recorded(), discordCall);
}

TEST_F(RecordingTest, ACallBeginningAsTheRecordedOneEndsTakesTheRecordingOver) {
    detector.setRecording(true);
    detector.updateProcesses({both(zoom, 1)}, 12);
    detector.updateProcesses({both(zoom, 1), both(webex, 3)}, 23);
    // Both fall due at 27: Webex from 23 plus 4, Discord from 12 plus 15. The begin comes first,
    // and the recording moves to the new call, so ended() stays empty.
    EXPECT_EQ(detector.evaluateTracks(27), (std::vector<Event>{Event::began({3, webex, 27}),
                                                                Event::ended(discordCall)}));
    EXPECT_EQ(detector.recorded(), (Call{3, webex, 27}));
    EXPECT_EQ(detector.ended(), std::nullopt);
}

TEST_F(RecordingTest, DisablingTheRecordedApplicationForgetsItsCallWithoutAnEvent) {
    detector.setRecording(true);
    detector.updateProcesses({both(zoom, 1)}, 12);
    detector.evaluateTracks(27);
    ASSERT_EQ(detector.ended(), discordCall);

    detector.setDisabled({discord});
    EXPECT_EQ(detector.recorded(), std::nullopt);
    EXPECT_EQ(detector.ended(), std::nullopt);

    detector.setRecording(false);
    detector.updateProcesses({both(zoom, 1), both(discord, 2)}, 28);
    // Discord was listed again at 28 and would have begun at 32, had it not been switched off.
    EXPECT_EQ(detector.evaluateTracks(40), std::vector<Event>{});
    EXPECT_EQ(detector.allCalls(), std::vector<Call>{zoomCall});

    // Switched on again, it is tracked from the current list, under a new id.
    detector.setDisabled({});
    EXPECT_EQ(detector.updateProcesses({both(zoom, 1), both(discord, 2)}, 41), std::vector<Event>{});
    // 41 plus 4 gives 45. Id 3 follows on, as the id of the forgotten call is not used again.
    EXPECT_EQ(detector.evaluateTracks(45), began(3, discord, 45));
}

TEST_F(RecordingTest, DisablingDropsARunningCallWithoutAnEvent) {
    detector.setDisabled({zoom});
    EXPECT_EQ(detector.allCalls(), std::vector<Call>{discordCall});
    EXPECT_EQ(detector.updateProcesses({}, 11), std::vector<Event>{});
    // No end is reported for Zoom, then or later: at 30 only Discord's end, due at 26, comes out.
    EXPECT_EQ(detector.evaluateTracks(30), ended(2, discord, 6));
}

}  // namespace
}  // namespace tovira
