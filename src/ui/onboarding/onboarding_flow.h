#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "audio/recording_permissions.h"
#include "base/task.h"
#include "base/clock.h"
#include "base/main_queue.h"
#include "base/observable.h"
#include "base/serial_queue.h"
#include "base/uuid.h"
#include "platform/login_item.h"
#include "platform/network_monitor.h"
#include "ui/onboarding/onboarding_check.h"
#include "ui/onboarding/onboarding_ports.h"
#include "ui/onboarding/onboarding_state.h"
#include "ui/onboarding/onboarding_step.h"

namespace tovira {

// The model object of the first-run window: the page shown and everything
// the window's long work produces (the model downloads, the permission
// requests, the microphone meter, the check of the other applications, the
// five-second test and its transcription, the login item, the offline
// flag). It never decides which page comes next. Main thread only; the
// long work runs in runs it remembers, and a second request while one runs
// is ignored.
class OnboardingFlow {
public:
    struct Services {
        MainQueue& main;
        NetworkMonitor& network;
        LoginItem& loginItem;
        // The flow's own: nobody else shares them.
        std::unique_ptr<MeterMicrophone> microphone;
        std::unique_ptr<OnboardingCheck> othersCheck;
        std::unique_ptr<OnboardingCheck> test;
        TestTranscriber transcribe;
        // The private temporary folder the test's folder is made in.
        std::filesystem::path temporary;
        // The test folder's identifier.
        std::function<Uuid()> newID = Uuid::random;
    };

    // The meter's tick, and how old a buffer may be to count.
    static constexpr double meterInterval = 0.1;
    static constexpr double freshness = 0.3;
    static constexpr double meterDecay = 0.08;
    static constexpr double testDuration = 5.0;
    static constexpr const char* testFolderPrefix = "Tovira-first-check-";

    OnboardingFlow(Services services, OnboardingStep step);
    ~OnboardingFlow();
    OnboardingFlow(const OnboardingFlow&) = delete;
    OnboardingFlow& operator=(const OnboardingFlow&) = delete;

    Observable<OnboardingStep> step;
    const Observable<bool>& isAsking() const { return isAsking_; }
    const Observable<bool>& isOffline() const { return isOffline_; }
    const Observable<float>& micLevel() const { return micLevel_; }
    OnboardingCheck& othersCheck() { return *services_.othersCheck; }
    OnboardingCheck& test() { return *services_.test; }
    const Observable<bool>& testDone() const { return testDone_; }
    // Tells its observers at every assignment, also of the same value.
    const Observable<OnboardingState::TestText>& testText() const { return testText_; }
    const Observable<LoginItem::Status>& loginStatus() const { return loginStatus_; }
    const Observable<std::optional<std::string>>& loginError() const { return loginError_; }

    // Which runs are there.
    bool hasDownloads() const { return downloads_ != nullptr; }
    bool hasOthersTask() const { return othersTask_ != nullptr; }
    bool hasTestTask() const { return testTask_ != nullptr; }
    bool hasMicTask() const { return micTask_ != nullptr; }
    // The folder of the running or last test.
    const std::optional<std::filesystem::path>& testFolder() const { return testFolder_; }

    // Starts the offline watch, once in the flow's life.
    void watchNetwork();
    // Ends the offline watch for good.
    void cancelNetworkWatch();
    void setMeterRunning(bool on);
    void startDownloads(OnboardingModels& models);
    // Forgets the download run (a run still going is not stopped).
    void forgetDownloads() { downloads_.reset(); }
    void askPermission(RecordingPermissions::Kind kind, RecordingPermissions& permissions);
    void runOthersCheck();
    void cancelOthersCheck();
    void runTestRecording(const RecordingPermissions& permissions, OnboardingModels& models);
    void cancelTest();
    // Transcribes the test folder's microphone track into `testText`, then `done`.
    void transcribeTest(const std::filesystem::path& folder, OnboardingModels& models, std::function<void()> done);
    void setOpensAtLogin(bool on);
    // Reads the login item's status again.
    void refreshLoginStatus() { loginStatus_.set(services_.loginItem.status()); }

private:
    struct Run;
    struct Meter;

    void meterStarted(const std::shared_ptr<Meter>& meter, bool started);
    void meterTick(const std::shared_ptr<Meter>& meter);
    void stopMeter(const std::shared_ptr<Meter>& meter);
    void downloadNext(const std::shared_ptr<Run>& run, OnboardingModels& models, std::vector<ModelPackage> packages,
                      std::size_t index);
    void testEnded(const std::shared_ptr<Run>& run, OnboardingModels& models, bool ownFolder);
    void finishTest(const std::shared_ptr<Run>& run, bool ownFolder);
    // `work` runs on the main queue while the flow exists.
    std::function<void()> whileAlive(std::function<void()> work);

    Services services_;
    Observable<bool> isAsking_{false};
    Observable<bool> isOffline_{false};
    Observable<float> micLevel_{0};
    Observable<bool> testDone_{false};
    Observable<OnboardingState::TestText> testText_;
    Observable<LoginItem::Status> loginStatus_;
    Observable<std::optional<std::string>> loginError_;

    std::shared_ptr<Run> downloads_;
    std::shared_ptr<Run> othersTask_;
    std::shared_ptr<Run> testTask_;
    std::shared_ptr<Meter> micTask_;
    std::shared_ptr<Meter> micStopping_;
    std::optional<std::filesystem::path> testFolder_;

    bool networkWatched_ = false;
    std::unique_ptr<NetworkMonitor::Watch> networkWatch_;

    std::shared_ptr<OnboardingFlow*> self_;
    // Last, so they go first: what they still run finds the flow gone.
    // The permission request under way; a member, not held by its own
    // completion, which would let its thread be joined from itself.
    Task<void> permissionRequest_;
    std::unique_ptr<SerialQueue> networkQueue_;
    SerialQueue microphoneQueue_{"Tovira.Onboarding.Microphone", QualityOfService::userInitiated};
};

}  // namespace tovira
