#pragma once

#include "base/signal.h"
#include "models/model_manager.h"
#include "processing/call_processor.h"

namespace tovira {

// Queues the meetings that wait for a model again once both models are
// ready: at once when they already are, and each time they turn ready, with
// the main window open or not. The processing queue queues nothing waiting
// at launch, so without this such a meeting could wait for good. Made by the
// application after the processing queue, kept for the run. Main thread only.
class WaitingMeetingsResume {
public:
    WaitingMeetingsResume(ModelManager& models, CallProcessor& processor);
    WaitingMeetingsResume(const WaitingMeetingsResume&) = delete;
    WaitingMeetingsResume& operator=(const WaitingMeetingsResume&) = delete;

private:
    void check();

    ModelManager& models_;
    CallProcessor& processor_;
    bool ready_ = false;
    Connection states_;
    Connection speech_;
    Connection summary_;
};

}  // namespace tovira
