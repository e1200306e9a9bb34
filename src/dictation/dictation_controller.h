#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/recording_permissions.h"
#include "audio/sound_cue_player.h"
#include "base/defaults.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "base/observable.h"
#include "base/signal.h"
#include "base/task.h"
#include "base/uuid.h"
#include "calls/call_recorder.h"
#include "dictation/dictation_key.h"
#include "dictation/dictation_phase.h"
#include "dictation/dictation_store.h"
#include "dictation/focused_text.h"
#include "dictation/overlay_handle.h"
#include "dictation/phrase_microphone.h"
#include "dictation/phrase_recognizer.h"
#include "dictation/text_inserter.h"
#include "models/model_manager.h"
#include "platform/accessibility.h"
#include "platform/key_events.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"

namespace tovira {

// The name under which the desktop's settings list the permission dictation
// needs.
const std::string& accessibilityPermissionName();

// Push-to-talk dictation: while it is switched on, holding the dictation key
// alone records a phrase; on release the phrase is recognized, the text goes
// into the application that is in front once it has been recognized, and
// the journal keeps it. The one long-lived object of dictation, observed by the
// overlay, the tray panel, the journal page, the first run and the settings.
//
// Main thread only. Every delayed step finds its press by id and does
// nothing when the press is gone or another.
class DictationController {
public:
    static constexpr double showDelay = 0.3;
    static constexpr double listenInterval = 0.05;
    static constexpr double longestPhrase = 600;
    static constexpr double trustPoll = 1;
    static constexpr int modifierWaits = 20;
    static constexpr double shortNotice = 1.5;
    static constexpr double longNotice = 4;
    static constexpr double focusTimeout = 0.2;
    // Shift, Control, Option and Command; caps lock and Fn do not count.
    static constexpr std::uint64_t modifierMask = 0x1E0000;

    static constexpr const char* enabledKey = "dictationEnabled";
    static constexpr const char* keyKey = "dictationKey";
    static constexpr const char* soundsKey = "dictationSounds";

    struct Services {
        DictationStore& store;
        ModelManager& models;
        const CallRecorder& recorder;
        RecordingPermissions& permissions;
        Defaults& defaults;
        MainQueue& main;
        KeyEvents& keys;
        Pasteboard& pasteboard;
        const Workspace& workspace;
        const Accessibility& accessibility;
        const SoundCuePlayer& sounds;
        // Emitted whenever the application becomes active.
        Signal<>& becameActive;
        // Where the phrase files go: the private temporary folder.
        std::filesystem::path temporary;
        std::unique_ptr<PhraseRecognizer> recognizer;
        // A recorder of one phrase into the file, started at once.
        std::function<std::unique_ptr<PhraseMicrophone>(const std::filesystem::path&)> makeMicrophone;
        // The floating pill, bound to the controller it is made for; none
        // (or a function that makes none) leaves the overlay out.
        std::function<std::unique_ptr<OverlayHandle>(const DictationController&)> makeOverlay;
        std::shared_ptr<LogSink> log;
        // False: no event monitor is ever installed.
        bool listens = true;
    };

    explicit DictationController(Services services);
    // Removes the monitors and the files of phrases still recorded.
    ~DictationController();
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    const Observable<bool>& isEnabled() const { return isEnabled_; }
    const Observable<DictationKey>& key() const { return key_; }
    const Observable<bool>& playsSounds() const { return playsSounds_; }
    const Observable<bool>& isTrusted() const { return isTrusted_; }
    const Observable<DictationPhase>& phase() const { return phase_; }
    const Observable<float>& level() const { return level_; }
    const Observable<bool>& isModelLoaded() const { return isModelLoaded_; }

    // Each assignment saves the setting at once; switching on or off also
    // starts or stops listening for the key.
    void setEnabled(bool enabled);
    void setKey(DictationKey key);
    void setPlaysSounds(bool plays);
    // The settings window's own trust poll writes what it read.
    void setTrusted(bool trusted) { isTrusted_.set(trusted); }

    void startListening();
    void stopListening();
    void applyEnabled();
    // The X server's input extensions cannot be switched on from here: the
    // request reads them again and keeps watching until they are there.
    void requestAccessibility();
    void refreshTrust();

    // The shown notice's text for a refusal, or none when a press may dictate.
    std::optional<std::string> blockedReason(bool trusted, RecordingPermissions::Status microphone) const;

    OverlayHandle* overlay() { return overlay_.get(); }
    PhraseRecognizer& recognizer() { return *recognizer_; }
    TextInserter& inserter() { return inserter_; }
    bool hasPress() const { return press_.has_value(); }

private:
    struct Press {
        Uuid id;
        Date began;
        double beganUptime = 0;
        std::optional<std::string> blocked;
        bool asksMicrophone = false;
        std::optional<std::filesystem::path> audio;
        std::shared_ptr<PhraseMicrophone> microphone;
        bool shown = false;
        std::optional<FocusedText> field;
    };

    // Runs `work` on the main queue later only while this controller lives.
    template <class F>
    auto guarded(F work) {
        return [alive = std::weak_ptr<bool>(alive_), work = std::move(work)](auto&&... arguments) mutable {
            if (alive.lock()) work(std::forward<decltype(arguments)>(arguments)...);
        };
    }

    void watchTrust();
    void pollTrust();
    void installKeyMonitors();
    void removeMonitors(std::vector<KeyEvents::MonitorToken>& tokens);
    void handleMonitorEvent(const KeyEvent& event);
    void handleFlagsChanged(const KeyEvent& event);
    void beginPress();
    void showPress(const Uuid& id);
    void requestMicrophone();
    void endPress();
    void cancelPress();
    std::optional<Press> clearPress();
    void showNotice(std::string text);
    void hidePanel();
    void unloadModel();
    bool isCurrent(const Uuid& id) const { return press_ && press_->id == id; }

    // The run of an allowed press.
    void startPhrase(const Uuid& id);
    void listenPass(const Uuid& id, std::uint64_t keyFlag, bool keyWasDown);
    void recognizeAndInsert(Press press, double duration);
    void insertRecognized(Press press, std::string text, double duration);
    void insertInto(const std::optional<RunningApplication>& app, std::string inserted, Dictation entry,
                    const std::filesystem::path& audio);
    void keep(const Dictation& entry);
    void waitForModifiers(int waitsLeft, std::function<void()> then);
    void finishPhrase(const std::filesystem::path& audio);
    void discardPress(Press press);

    DictationStore& store_;
    ModelManager& models_;
    const CallRecorder& recorder_;
    RecordingPermissions& permissions_;
    Defaults& defaults_;
    MainQueue& main_;
    KeyEvents& keys_;
    const Workspace& workspace_;
    const Accessibility& accessibility_;
    const SoundCuePlayer& sounds_;
    std::filesystem::path temporary_;
    std::function<std::unique_ptr<PhraseMicrophone>(const std::filesystem::path&)> makeMicrophone_;
    Logger log_;
    bool listens_;

    Observable<bool> isEnabled_{false};
    Observable<DictationKey> key_{DictationKey::rightCommand};
    Observable<bool> playsSounds_{true};
    Observable<bool> isTrusted_{false};
    Observable<DictationPhase> phase_;
    Observable<float> level_{0};
    Observable<bool> isModelLoaded_{false};

    std::optional<Press> press_;
    std::unique_ptr<PhraseRecognizer> recognizer_;
    TextInserter inserter_;
    std::unique_ptr<OverlayHandle> overlay_;

    std::vector<KeyEvents::MonitorToken> keyMonitors_;
    std::vector<KeyEvents::MonitorToken> pressMonitors_;
    TimerHandle watchingTrust_;
    TimerHandle hidingNotice_;
    TimerHandle showing_;
    TimerHandle listening_;
    TimerHandle waitingForModifiers_;
    Task<std::optional<FocusedElement>> readingFocus_;
    Task<std::optional<RunningApplication>> readingFront_;
    Task<void> askingMicrophone_;
    Connection becameActive_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovira
