/*
 * Adapts the call watcher, its detector and the call recorder to the CallOffers interface. It
 * keeps no offer state of its own: both observables are the watcher's, handed out by reference.
 */
#pragma once

#include "calls/call_recorder.h"
#include "calls/call_watcher.h"
#include "ui/recording/call_offers.h"

namespace tovira {

// The pill's answers carried out on the call watcher and its detector.
class WatcherOffers final : public CallOffers {
public:
    WatcherOffers(CallWatcher& watcher, CallRecorder& recorder) : watcher_(watcher), recorder_(recorder) {}

    const Observable<std::optional<DetectedCall>>& offer() const override { return watcher_.offer(); }
    const Observable<std::optional<DetectedCall>>& ended() const override { return watcher_.ended(); }
    CallRecorder& recorder() override { return recorder_; }

    void decline(std::int64_t callID) override;
    void setOffers(bool enabled, const std::string& app) override;
    void keepRecording() override;

private:
    // Neither object is owned, so both must outlive this one.
    CallWatcher& watcher_;
    CallRecorder& recorder_;
};

}  // namespace tovira
