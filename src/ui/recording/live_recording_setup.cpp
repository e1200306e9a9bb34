/*
 * Builds the setup screen from the watched permissions, the check's state and the recorder, and
 * turns the screen's actions into permission requests, settings pages and check runs. A holder
 * kept in the view's state carries the check and the request under way from one body call to the
 * next. The action closure shares ownership of that holder, while the closures that stop the check
 * hold it weakly. Body therefore has to make the holder before it reads the check or builds those
 * closures.
 */
#include "ui/recording/live_recording_setup.h"

#include "ui/kit/kit.h"
#include "ui/recording/recording_setup_view.h"

namespace tovira {

using namespace kit;
using Kind = RecordingPermissions::Kind;

void LiveRecordingSetup::perform(const RecordingSetupAction& action, RecordingPermissions& permissions, Kept& kept,
                                 MainQueue& main) {
    switch (action.kind) {
        case RecordingSetupAction::Kind::ask: {
            const Kind kind = action.permission;
            // Both closures keep this pointer, so the permissions must outlive the request.
            RecordingPermissions* asked = &permissions;
            // The answer itself is not needed: the refresh reads it back.
            kept.request = Task<void>(
                main,
                [asked, kind](const CancelToken&) {
                    if (kind == Kind::microphone) {
                        asked->requestMicrophone();
                    } else {
                        asked->requestOtherApps();
                    }
                },
                [asked](TaskResult<void>) { asked->refresh(); });
            break;
        }
        case RecordingSetupAction::Kind::openSettings: permissions.openSettings(action.permission); break;
        case RecordingSetupAction::Kind::startCheck:
            // A screen given no makeCheck has no check, and the action then does nothing.
            if (kept.check) kept.check->start(permissions);
            break;
        case RecordingSetupAction::Kind::stopCheck:
            if (kept.check) kept.check->cancel();
            break;
    }
}

View LiveRecordingSetup::body(ViewContext& context) const {
    // Made once for the view's life; the holder itself never changes.
    const auto kept = context.state<std::shared_ptr<Kept>>("kept", nullptr);
    std::shared_ptr<Kept> holder = kept.get();
    if (!holder) {
        holder = std::make_shared<Kept>();
        if (makeCheck) holder->check = makeCheck();
        kept.set(holder);
    }
    RecordingSetupView view{
        .microphone = context.watch(permissions->microphone()),
        .otherApps = context.watch(permissions->otherApps()),
    };
    if (holder->check) view.check = context.watch(holder->check->state());
    const bool starting = context.watch(recorder->isStarting());
    // Watched for its changes alone: isRecording is a plain call, so a new start time is what gets
    // canCheck read again.
    context.watch(recorder->startedAt());
    view.canCheck = !recorder->isRecording() && !starting;
    RecordingPermissions* asked = permissions;
    MainQueue* main = &context.queue();
    view.act = [asked, holder, main](const RecordingSetupAction& action) { perform(action, *asked, *holder, *main); };

    // Weak, so that the stop closures do not by themselves keep the check alive.
    std::weak_ptr<Kept> weak = holder;
    auto stopCheck = [weak] {
        if (auto alive = weak.lock(); alive && alive->check) alive->check->cancel();
    };
    return View(std::move(view))
        .onDisappear(stopCheck)
        .onChange(Key(starting), [stopCheck, starting] {
            // The call recorder needs the devices: the check lets go of them.
            if (starting) stopCheck();
        });
}

}  // namespace tovira
