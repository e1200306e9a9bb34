#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/recording_permissions.h"
#include "base/defaults.h"
#include "base/signal.h"
#include "models/model_purpose.h"
#include "ui/kit/view.h"
#include "ui/onboarding/onboarding_action.h"
#include "ui/onboarding/onboarding_flow.h"
#include "ui/onboarding/onboarding_ports.h"
#include "ui/onboarding/onboarding_state.h"

namespace tovira {

// The root view of the first-run window: it keeps the window's flow, builds
// the page's state from the live objects whenever one of them changes,
// carries out every action the page sends and runs the window's hooks.
struct LiveOnboarding {
    // The application's long-lived objects.
    struct Services {
        RecordingPermissions& permissions;
        OnboardingRecorder& recorder;
        OnboardingModels& models;
        OnboardingDictation& dictation;
        OnboardingCalls& calls;
        Defaults& defaults;
        // Plays the welcome sound.
        std::function<void()> playWelcome;
        // Emitted on the main thread whenever the application becomes active.
        Signal<>& becameActive;
        // A new flow at the welcome step, one per window.
        std::function<std::unique_ptr<OnboardingFlow>()> makeFlow;
    };

    static constexpr const char* doneKey = "onboardingDone";
    static constexpr const char* setupShownKey = "recordingSetupShown";
    static constexpr const char* menuBarIconKey = "showsMenuBarIcon";

    // What lives as long as the window's view: the flow and the hooks.
    class Session {
    public:
        explicit Session(Services& services);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        OnboardingFlow& flow() { return *flow_; }
        OnboardingState makeOnboardingState() const;
        std::optional<OnboardingState::Model> modelRow(ModelPurpose purpose) const;
        bool meterShouldRun() const;
        // "Утримайте правий ⌘ і скажіть фразу".
        std::string tryPlaceholder() const;

        using WindowAction = std::function<void(const std::string& id)>;
        void perform(const OnboardingAction& action, const WindowAction& openWindow, const WindowAction& dismissWindow);
        void handleStepChange(OnboardingStep step);
        void handleRecordingStart();
        void refreshLoginStatus();
        void handleAppear();
        void handleDisappear(const WindowAction& openWindow);

        // Runs `changed` whenever something the state is built from changed.
        void observe(std::function<void()> changed, std::vector<Connection>& connections) const;

    private:
        bool showsMenuBarIcon() const;
        void markDone(const WindowAction& openWindow);

        Services& services_;
        std::unique_ptr<OnboardingFlow> flow_;
        Connection activation_;
    };

    Services* services;

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
