/*
 * Turns snapshots of audio processes into calls that begin, go quiet and end. Each snapshot is
 * pooled by app key into tracks holding an input and an output flag, and evaluating the tracks
 * begins a call once both directions have held for the begin delay and ends it once both have been
 * off for the end delay. Offers and deadlines are computed from the tracks at now_, the time of
 * the latest evaluation. Time moves only through evaluation, so the owner has to evaluate again
 * when the next deadline arrives, even if no process has changed.
 */
#include "calls/call_detector.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "calls/call_app_tables.h"

namespace tovira {
namespace {

// Ids are handed out in ascending order as calls begin, so the newest call ends up last;
// pendingOffer and setRecording rely on that.
void sortByID(std::vector<CallDetector::Call>& calls) {
    std::ranges::sort(calls, {}, &CallDetector::Call::id);
}

}  // namespace

CallDetector::CallDetector(std::int32_t ownPID, std::string ownBundleID, std::set<std::string> disabled)
    : ownPID_(ownPID), ownBundleID_(std::move(ownBundleID)), disabled_(std::move(disabled)) {}

bool CallDetector::isOwn(const Process& process) const {
    if (process.pid == ownPID_) return true;
    // Without an identifier of our own there is nothing to match; an empty
    // one must not claim every process that has none either.
    if (ownBundleID_.empty()) return false;
    if (equalIgnoringCase(process.bundleID, ownBundleID_)) return true;
    return process.appBundleID && equalIgnoringCase(*process.appBundleID, ownBundleID_);
}

// The directions are gathered per application, not per process: if one helper runs only input and
// another only output under the same key, the application counts as running both.
std::vector<CallDetector::Event> CallDetector::updateProcesses(const std::vector<Process>& processes, double now) {
    std::set<std::string> inputs;
    std::set<std::string> outputs;
    for (const Process& process : processes) {
        if (!process.input && !process.output) continue;
        if (isOwn(process)) continue;
        const std::optional<std::string> key = appKeyForProcess(process, running);
        if (!key || disabled_.contains(*key)) continue;
        if (process.input) inputs.insert(*key);
        if (process.output) outputs.insert(*key);
    }
    // Applications gone from the list keep their track with both directions
    // off, so that their quiet time starts counting.
    for (auto& [key, track] : tracks_) {
        track.input = inputs.contains(key);
        track.output = outputs.contains(key);
    }
    // Indexing creates the track of an application seen for the first time; the loop above reaches
    // only those already tracked.
    for (const std::string& key : inputs) tracks_[key].input = true;
    for (const std::string& key : outputs) tracks_[key].output = true;
    return evaluateTracks(now);
}

// A moment is due when `now` reaches the very sum that `nextDeadline`
// reports. Comparing elapsed time (now - start >= delay) instead would let
// rounding leave a moment undue at the instant `nextDeadline` stops reporting
// it, and nothing would wake the owner again.
std::vector<CallDetector::Event> CallDetector::evaluateTracks(double t) {
    // Time never runs backwards here: an earlier `t` leaves now_ as it was, so deadlines already
    // passed stay passed.
    now_ = std::max(now_, t);
    std::vector<Event> events;
    for (auto entry = tracks_.begin(); entry != tracks_.end();) {
        const std::string& key = entry->first;
        Track& track = entry->second;
        const bool both = track.input && track.output;
        const bool neither = !track.input && !track.output;
        bool remove = false;
        if (!track.call) {
            if (both) {
                if (!track.bothSince) track.bothSince = now_;
                if (now_ >= *track.bothSince + beginDelay) {
                    ++lastID_;
                    // The call is dated from the moment it became due, not from this evaluation,
                    // so a late wake-up does not lengthen the offer window.
                    track.call = Call{lastID_, key, *track.bothSince + beginDelay};
                    track.bothSince.reset();
                    events.push_back(Event::began(*track.call));
                }
            } else {
                track.bothSince.reset();
                // A track without a call is kept while one direction runs and dropped when neither
                // does. Losing either direction restarts the begin delay from zero.
                remove = neither;
            }
        } else if (!neither) {
            // One direction is enough to keep a call going; only silence in both counts towards
            // its end, and any sound before the delay is over cancels the count.
            track.quietSince.reset();
        } else {
            if (!track.quietSince) track.quietSince = now_;
            if (now_ >= *track.quietSince + endDelay) {
                events.push_back(Event::ended(*track.call));
                remove = true;
            }
        }
        entry = remove ? tracks_.erase(entry) : std::next(entry);
    }

    // Handled after the loop, when the tracks of all ended calls are gone. If the recorded call
    // ends in the same pass in which another begins, the recording moves to the new one and ended_
    // stays empty, whichever event comes first.
    for (const Event& event : events) {
        switch (event.kind) {
            case Event::Kind::ended:
                declined_.erase(event.call.id);
                if (isRecording_ && recorded_ == event.call) ended_ = event.call;
                break;
            case Event::Kind::began:
                // The recording follows a new call only once the one it
                // recorded is gone (or none was known when it started).
                if (isRecording_ && (!recorded_ || !isLive(*recorded_))) {
                    recorded_ = event.call;
                    ended_.reset();
                }
                break;
        }
    }
    return events;
}

std::optional<double> CallDetector::nextDeadline() const {
    std::vector<double> candidates;
    for (const auto& [key, track] : tracks_) {
        if (!track.call && track.bothSince) candidates.push_back(*track.bothSince + beginDelay);
        if (track.call && track.quietSince) candidates.push_back(*track.quietSince + endDelay);
    }
    if (const std::optional<Call> offer = pendingOffer()) candidates.push_back(offer->since + offerWindow);

    std::optional<double> earliest;
    for (const double candidate : candidates) {
        // Moments at or before now_ are left out, since evaluating at now_ has dealt with them;
        // reporting them would wake the owner again at once.
        if (candidate > now_ && (!earliest || candidate < *earliest)) earliest = candidate;
    }
    return earliest;
}

// The newest call is offered first, passing over declined ones and those whose window has closed.
// The window excludes its last instant, so the offer is gone exactly when the deadline computed
// from the same sum arrives.
std::optional<CallDetector::Call> CallDetector::pendingOffer() const {
    if (isPaused || isRecording_) return std::nullopt;
    const std::vector<Call> live = liveCalls();
    for (auto call = live.rbegin(); call != live.rend(); ++call) {
        if (declined_.contains(call->id)) continue;
        if (now_ < call->since + offerWindow) return *call;
    }
    return std::nullopt;
}

// Leaves out calls that run in one direction or are waiting out the end delay; allCalls includes
// them.
std::vector<CallDetector::Call> CallDetector::liveCalls() const {
    std::vector<Call> calls;
    for (const auto& [key, track] : tracks_) {
        if (track.call && track.input && track.output) calls.push_back(*track.call);
    }
    sortByID(calls);
    return calls;
}

std::vector<CallDetector::Call> CallDetector::allCalls() const {
    std::vector<Call> calls;
    for (const auto& [key, track] : tracks_) {
        if (track.call) calls.push_back(*track.call);
    }
    sortByID(calls);
    return calls;
}

// A call counts as live until its track is erased or holds another call, so one in its quiet time
// still does, unlike in liveCalls.
bool CallDetector::isLive(const Call& call) const {
    const auto track = tracks_.find(call.app);
    return track != tracks_.end() && track->second.call == call;
}

void CallDetector::setRecording(bool recording) {
    if (recording == isRecording_) return;
    if (!recording) {
        // A call that goes on after its recording stopped is marked as declined, or pendingOffer
        // could offer it again at once.
        if (recorded_ && isLive(*recorded_)) declined_.insert(recorded_->id);
        isRecording_ = false;
        recorded_.reset();
    } else {
        // Chosen before the recording counts, while the offer still stands.
        recorded_ = pendingOffer();
        // Without an offer, the newest call running in both directions is taken, and failing that
        // the newest one known, even if it is quiet.
        if (!recorded_) {
            const std::vector<Call> live = liveCalls();
            if (!live.empty()) recorded_ = live.back();
        }
        if (!recorded_) {
            const std::vector<Call> all = allCalls();
            if (!all.empty()) recorded_ = all.back();
        }
        isRecording_ = true;
    }
    ended_.reset();
}

void CallDetector::setDisabled(std::set<std::string> apps) {
    disabled_ = std::move(apps);
    // Erasing the track drops its call without an ended event. A recording of that call goes on
    // with none recorded, so the next call to begin is adopted.
    for (const std::string& app : disabled_) tracks_.erase(app);
    if (recorded_ && disabled_.contains(recorded_->app)) {
        recorded_.reset();
        ended_.reset();
    }
}

// The mark lasts until the call's ended event removes it in evaluateTracks.
void CallDetector::decline(std::int64_t callID) { declined_.insert(callID); }

void CallDetector::clearEnded() { ended_.reset(); }

}  // namespace tovira
