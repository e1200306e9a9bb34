#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/observable.h"
#include "calls/call_recorder.h"
#include "calls/detected_call.h"

namespace tovira {

// What the pill needs of the call watcher: the call it offers, the recorded
// call that ended, and the user's answers to both. The watcher carries them
// out on its detector and republishes `offer` and `ended` at once.
class CallOffers {
public:
    virtual ~CallOffers() = default;

    // The call offered for recording now.
    virtual const Observable<std::optional<DetectedCall>>& offer() const = 0;
    // The recorded call, once its application went quiet while recording goes on.
    virtual const Observable<std::optional<DetectedCall>>& ended() const = 0;
    // The recorder the watcher follows; the pill's own.
    virtual CallRecorder& recorder() = 0;

    // "Не зараз": the call gets no further offer while it lasts.
    virtual void decline(std::int64_t callID) = 0;
    // "Не пропонувати для …" (enabled false), or the settings allowing an
    // application again; stored, and applied to the offer at once.
    virtual void setOffers(bool enabled, const std::string& app) = 0;
    // "Продовжити": the ended call is forgotten and recording goes on.
    virtual void keepRecording() = 0;
};

}  // namespace tovira
