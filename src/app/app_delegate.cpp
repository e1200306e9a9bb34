#include "app/app_delegate.h"

#include "app/app_appearance.h"

namespace tovira {

AppDelegate::AppDelegate(AppHost& host, const Defaults& defaults, const std::weak_ptr<CallRecorder>& currentRecorder)
    : host_(host), defaults_(defaults), currentRecorder_(currentRecorder) {}

void AppDelegate::applicationWillFinishLaunching() { host_.setAppearance(colorScheme(storedAppearance(defaults_))); }

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate(
    std::function<void(bool)> replyToApplicationShouldTerminate) {
    // A quit already held for its recording gets the one answer it waits for.
    if (pendingReply_) return TerminateReply::terminateLater;
    const std::shared_ptr<CallRecorder> recorder = currentRecorder_.lock();
    // A start under way has saved its meeting already and is opening the
    // devices: quitting then loses as much as quitting during a recording.
    if (!recorder || !(recorder->isRecording() || recorder->isStarting().get())) return TerminateReply::terminateNow;

    pendingReply_ = std::move(replyToApplicationShouldTerminate);
    std::weak_ptr<CallRecorder> weak = recorder;
    host_.runAlert(kit::Alert{
        .title = "Йде запис",
        .message = "Зупинити запис і вийти? Записане збережеться, а текст і підсумок з'являться після наступного запуску.",
        .buttons = {{.title = "Зупинити й вийти",
                     .action = [this, weak] {
                         if (auto held = weak.lock()) {
                             stopThenQuit(held);
                         } else {
                             reply(true);
                         }
                     }},
                    {.title = "Скасувати", .role = kit::AlertButton::Role::cancel, .action = [this] { reply(false); }}},
    });
    return TerminateReply::terminateLater;
}

void AppDelegate::stopThenQuit(std::shared_ptr<CallRecorder> recorder) {
    if (recorder->isStarting().get()) {
        // The start ends in a recording (stopped next) or in a failure.
        startWatch_ = recorder->isStarting().observe([this, recorder](bool starting) {
            if (starting) return;
            startWatch_ = {};
            stopThenQuit(recorder);
        });
        return;
    }
    // The main window shows a failed save while the application runs; this
    // one comes as it quits, so it is shown here, and only here.
    recorder->clearSaveError();
    recorder->stopBeforeQuit([this, recorder] {
        const std::optional<std::string> failure = recorder->saveError().get();
        recorder->clearSaveError();
        if (!failure) {
            reply(true);
            return;
        }
        host_.runAlert(kit::Alert{
            .title = "Запис не збережено",
            .message = *failure + " " + "Tovira спробує відновити його під час наступного запуску.",
            .buttons = {{.title = "Вийти", .role = kit::AlertButton::Role::cancel, .action = [this] { reply(true); }}},
        });
    });
}

void AppDelegate::reply(bool terminate) {
    auto pending = std::exchange(pendingReply_, nullptr);
    if (pending) pending(terminate);
}

}  // namespace tovira
