#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tovira {

// Decides from the lists of audio processes which other application holds a
// call, when it began and ended, which call may be offered for recording and
// which one is being recorded.
//
// A plain value with no clock, thread or timer: every time is seconds of
// system uptime given by the owner, who feeds it process lists, wakes it at
// `nextDeadline` and reads out what it publishes. Calls are told apart per
// application, never per process: the processes of one app key are pooled, so
// a browser that captures in one helper and plays in another holds a call.
class CallDetector {
public:
    // Both directions running this long begin a call.
    static constexpr double beginDelay = 4.0;
    // Neither direction running this long ends it.
    static constexpr double endDelay = 15.0;
    // A call may be offered this long after it began.
    static constexpr double offerWindow = 30.0;

    // One audio process with running input or output.
    struct Process {
        std::int32_t pid = 0;
        // The identifier the audio layer gives the process; empty when none.
        std::string bundleID{};
        // The identifier of the application the process belongs to, when known.
        std::optional<std::string> appBundleID{};
        bool input = false;
        bool output = false;

        friend bool operator==(const Process&, const Process&) = default;
    };

    struct Call {
        // Unique within one detector, counting up from 1 in the order calls begin.
        std::int64_t id = 0;
        // The app key of the application holding the call.
        std::string app{};
        // When both directions were first seen running together, plus `beginDelay`.
        double since = 0;

        friend bool operator==(const Call&, const Call&) = default;
    };

    struct Event {
        enum class Kind { began, ended };

        Kind kind = Kind::began;
        Call call{};

        static Event began(Call call) { return {Kind::began, std::move(call)}; }
        static Event ended(Call call) { return {Kind::ended, std::move(call)}; }

        friend bool operator==(const Event&, const Event&) = default;
    };

    // Processes with `ownPID` or of `ownBundleID` (empty when this application
    // has none) are this application's and never count; the apps of
    // `disabled` are not tracked.
    CallDetector(std::int32_t ownPID, std::string ownBundleID, std::set<std::string> disabled = {});

    // The identifiers of the running applications in the workspace's order,
    // written by the owner before every `updateProcesses`: WebKit and plug-in
    // helpers are pooled with the first of their owners that runs, and a key
    // takes a running application's letter case.
    std::vector<std::string> running;
    // Offers are held back (detection goes on); written by the owner.
    bool isPaused = false;

    // Takes a new process list seen at `now` and applies the time rules.
    std::vector<Event> updateProcesses(const std::vector<Process>& processes, double now);
    // Applies the time rules at `now` to what the last list said.
    std::vector<Event> evaluateTracks(double now);
    // The earliest moment after `now` at which `evaluateTracks` would change
    // something without a new list.
    std::optional<double> nextDeadline() const;

    // The call to offer for recording now: the newest live call, not declined,
    // inside its offer window; none while paused or recording.
    std::optional<Call> pendingOffer() const;
    // The calls whose application runs input and output now, oldest first.
    std::vector<Call> liveCalls() const;
    // The calls of every tracked application, oldest first.
    std::vector<Call> allCalls() const;
    // Whether `call` is still its application's current call.
    bool isLive(const Call& call) const;

    // A recording runs or is starting (true), or it stopped (false). A start
    // fixes the recorded call; a stop declines that call when it still runs,
    // so the call the user just stopped is not offered again.
    void setRecording(bool recording);
    // Replaces the disabled apps and forgets their calls without an event.
    void setDisabled(std::set<std::string> apps);
    // The call must not be offered again while it lasts (the user declined it).
    void decline(std::int64_t callID);
    // The user keeps recording after the recorded call ended.
    void clearEnded();

    std::int32_t ownPID() const { return ownPID_; }
    const std::string& ownBundleID() const { return ownBundleID_; }
    const std::set<std::string>& disabled() const { return disabled_; }
    bool isRecording() const { return isRecording_; }
    // The call being recorded; none while not recording.
    const std::optional<Call>& recorded() const { return recorded_; }
    // The recorded call once it ended while the recording goes on.
    const std::optional<Call>& ended() const { return ended_; }
    // The latest time seen; never moves backwards.
    double now() const { return now_; }
    std::int64_t lastID() const { return lastID_; }
    const std::set<std::int64_t>& declined() const { return declined_; }

private:
    struct Track {
        bool input = false;
        bool output = false;
        // When both directions were first seen together; only without a call.
        std::optional<double> bothSince{};
        std::optional<Call> call{};
        // When neither direction was first seen running; only with a call.
        std::optional<double> quietSince{};
    };

    bool isOwn(const Process& process) const;

    std::int32_t ownPID_;
    std::string ownBundleID_;
    std::set<std::string> disabled_;
    bool isRecording_ = false;
    std::optional<Call> recorded_{};
    std::optional<Call> ended_{};
    double now_ = 0;
    // Keyed by app key; std::string orders UTF-8 by code point, the order in
    // which simultaneous calls get their ids.
    std::map<std::string, Track> tracks_{};
    std::int64_t lastID_ = 0;
    std::set<std::int64_t> declined_{};
};

}  // namespace tovira
