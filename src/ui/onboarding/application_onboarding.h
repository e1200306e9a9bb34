#pragma once

#include <filesystem>
#include <memory>

#include "audio/capture_services.h"
#include "audio/recording_permissions.h"
#include "audio/sound_cue_player.h"
#include "base/defaults.h"
#include "base/main_queue.h"
#include "base/signal.h"
#include "calls/call_recorder.h"
#include "calls/call_watcher.h"
#include "models/model_manager.h"
#include "platform/accessibility.h"
#include "platform/login_item.h"
#include "platform/network_monitor.h"
#include "platform/sound_player.h"
#include "speech/speech_engine.h"
#include "ui/kit/view.h"
#include "ui/onboarding/live_onboarding.h"
#include "ui/onboarding/onboarding_adapters.h"

namespace tovira {

// The first-run window over the application's own objects: the views of
// them the window reads, and a new flow (with its own recorders) for every
// time the window opens.
class ApplicationOnboarding {
public:
    struct Objects {
        RecordingPermissions& permissions;
        const CallRecorder& recorder;
        ModelManager& models;
        CallWatcher& calls;
        // None where the desktop gives no key events: the stored settings
        // stand in.
        DictationController* dictation;
        Defaults& defaults;
        const Accessibility& accessibility;
        const SoundCuePlayer& soundCues;
        Signal<>& becameActive;
        MainQueue& main;
        NetworkMonitor& network;
        LoginItem& loginItem;
        // What the flow's recorders stand on, and the check's test sound.
        CaptureServices capture;
        SoundPlayer& sounds;
        SpeechEngine::Layers speech;
        // The private temporary folder.
        std::filesystem::path temporary;
    };

    explicit ApplicationOnboarding(Objects objects);
    ApplicationOnboarding(const ApplicationOnboarding&) = delete;
    ApplicationOnboarding& operator=(const ApplicationOnboarding&) = delete;

    // The window's content.
    kit::View view() { return kit::View(LiveOnboarding{&services_}); }

private:
    std::unique_ptr<OnboardingFlow> makeFlow();

    Objects objects_;
    ManagerOnboardingModels models_;
    RecorderOnboardingStatus recorder_;
    std::unique_ptr<OnboardingDictation> dictation_;
    WatcherOnboardingCalls calls_;
    LiveOnboarding::Services services_;
};

}  // namespace tovira
