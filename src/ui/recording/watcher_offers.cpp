/*
 * Carries the answers to the watcher; an answer given straight to the detector is followed by a
 * request for a watcher tick.
 */
#include "ui/recording/watcher_offers.h"

namespace tovira {

void WatcherOffers::decline(std::int64_t callID) {
    watcher_.detector().decline(callID);
    watcher_.scheduleTick();
}

void WatcherOffers::setOffers(bool enabled, const std::string& app) { watcher_.setOffers(enabled, app); }

void WatcherOffers::keepRecording() {
    watcher_.detector().clearEnded();
    watcher_.scheduleTick();
}

}  // namespace tovira
