#pragma once

#include <functional>
#include <memory>

#include "app/app_host.h"
#include "base/defaults.h"
#include "base/signal.h"
#include "calls/call_recorder.h"

namespace tovira {

// The application's answers at launch and at quitting: the stored look is
// put in place before the first window shows, and quitting while a meeting
// is being recorded, or while a recording is starting, first asks; the
// recording is then stopped and saved before the application goes, and a
// failed save is shown before it does. Main thread only.
class AppDelegate {
public:
    enum class TerminateReply { terminateNow, terminateCancel, terminateLater };

    // `currentRecorder` is read at each quit request; it never keeps the
    // recorder alive.
    AppDelegate(AppHost& host, const Defaults& defaults, const std::weak_ptr<CallRecorder>& currentRecorder);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationWillFinishLaunching();
    // On `terminateLater` the answer comes through `replyToApplicationShouldTerminate`:
    // true to quit, false to keep running.
    TerminateReply applicationShouldTerminate(std::function<void(bool)> replyToApplicationShouldTerminate);

private:
    void stopThenQuit(std::shared_ptr<CallRecorder> recorder);
    void reply(bool terminate);

    AppHost& host_;
    const Defaults& defaults_;
    const std::weak_ptr<CallRecorder>& currentRecorder_;
    std::function<void(bool)> pendingReply_;
    Connection startWatch_;
};

}  // namespace tovira
