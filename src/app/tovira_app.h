#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/app_host.h"
#include "app/meeting_selection.h"
#include "app/updater.h"
#include "ui/main/main_view.h"
#include "ui/main/main_view_page_actions.h"
#include "ui/main/meeting_actions.h"
#include "ui/main/waiting_meetings_resume.h"
#include "audio/audio_process_list.h"
#include "audio/capture_services.h"
#include "audio/default_microphone.h"
#include "audio/meeting_tracks.h"
#include "audio/recording_permissions.h"
#include "audio/sound_cue_player.h"
#include "base/calendar.h"
#include "base/defaults.h"
#include "base/localized.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "base/paths.h"
#include "calls/call_recorder.h"
#include "calls/call_watcher.h"
#include "dictation/dictation_controller.h"
#include "dictation/dictation_recognizer.h"
#include "dictation/dictation_store.h"
#include "models/model_downloader.h"
#include "models/model_manager.h"
#include "platform/update_framework.h"
#include "processing/call_processor.h"
#include "records/meeting_store.h"
#include "ui/kit/menu.h"
#include "ui/kit/view.h"
#include "ui/onboarding/application_onboarding.h"
#include "ui/settings/application_settings.h"
#include "ui/recording/recording_pill.h"
#include "ui/recording/watcher_offers.h"

namespace tovira {

// A window of the application, opened by its id.
struct AppScene {
    // Whether the window opens by itself at launch.
    enum class Launch { automatic, suppressed, presented };

    std::string id;
    std::string title;
    std::function<kit::View()> content;
    Launch launch = Launch::automatic;
    std::optional<kit::Size> defaultSize = std::nullopt;
    // The window can be made no smaller.
    std::optional<kit::Size> minimumSize = std::nullopt;
    bool hidesTitleBar = false;
    bool sizesToContent = false;
    // Escape and Ctrl+W close it.
    bool closesByKeys = false;
    // Whether the window's menu bar shows the application menu.
    bool showsApplicationMenu = false;
};

// The application object: makes every long-lived object once, in a fixed
// order, owns them for the whole run, and describes the windows and the tray
// panel that show them. Main thread only.
class ToviraApp {
public:
    // What the objects stand on: the platform's layers and the helpers made
    // over them.
    struct Layers {
        const Paths& paths;
        Defaults& defaults;
        MainQueue& main;
        std::shared_ptr<LogSink> log;
        const Localized& strings;
        AudioFile& audioFiles;
        AudioHardware& audioHardware;
        // Models.
        const LocalModelCatalog& catalog;
        const PinnedCatalog& pinned;
        std::string hubBaseUrl;
        ModelDownloader& downloader;
        const Digest& digest;
        Notifications& notifications;
        // Processing.
        const SoundCuePlayer& sounds;
        const MeetingTracks& tracks;
        SpeechEngine::Layers speech;
        TextAnalysisEngine::Layers summary;
        // Recording.
        Permissions& permissions;
        Signal<>& becameActive;
        CaptureServices capture;
        AudioProcessList processes;
        SleepNotifications& sleep;
        const Calendar& calendar;
        // Calls.
        const Workspace& workspace;
        const Accessibility& accessibility;
        CallWatcher::MakeMonitor makeMonitor;
        std::string locale;
        // None in a build without an update feed.
        UpdateFramework* updates;
        // Where the feedback goes.
        std::string supportAddress;
        // The first-run window: the network path, the login item, and the
        // player of its check's test sound.
        NetworkMonitor* network = nullptr;
        LoginItem* loginItem = nullptr;
        SoundPlayer* soundPlayer = nullptr;
        // The desktop's keys, for dictation; none leaves dictation out.
        KeyEvents* keyEvents = nullptr;
        // Whether an X server is there. Without one (a Wayland session
        // without XWayland) nothing hears the dictation key or types its
        // text: dictation is refused, with a notice whenever it is on.
        bool hasX = true;
        // The meeting records as the launch began reading them, in
        // meetingsFolder(paths); none to read them when the store is made.
        std::shared_ptr<MeetingFolderReading> meetingReading{};
    };

    static constexpr const char* mainWindowID = "main";
    static constexpr const char* onboardingWindowID = "onboarding";
    static constexpr const char* showsMenuBarIconKey = "showsMenuBarIcon";

    // Throws what the model manager throws when the application's data
    // folder cannot be had: the one failure that ends the launch.
    ToviraApp(Layers layers, AppHost& host);
    ~ToviraApp();
    ToviraApp(const ToviraApp&) = delete;
    ToviraApp& operator=(const ToviraApp&) = delete;

    // The folder of the meeting store.
    static std::filesystem::path meetingsFolder(const Paths& paths);
    // True until the first run has been completed, decided once at launch.
    static bool showsOnboarding(const Defaults& defaults);

    AppDelegate& appDelegate() { return *appDelegate_; }
    MeetingStore& store() { return *store_; }
    MeetingSelection& selection() { return *selection_; }
    ModelManager& models() { return *models_; }
    CallProcessor& processor() { return *processor_; }
    RecordingPermissions& permissions() { return *permissions_; }
    CallRecorder& recorder() { return *recorder_; }
    Updater& updater() { return *updater_; }
    CallWatcher& calls() { return *calls_; }
    RecordingPill& pill() { return *pill_; }
    DictationStore& dictations() { return *dictations_; }
    // None without the desktop's keys or a private temporary folder.
    DictationController* dictation() { return dictation_.get(); }
    // Made the first time it is asked for, when the main window's content is
    // first built: until then nothing listens to the default microphone.
    DefaultMicrophone& microphone();
    // The detail column's page for one meeting.
    kit::View meetingPage(const MeetingPageInputs& inputs);
    bool hasMicrophone() const { return microphone_ != nullptr; }
    bool startsWithOnboarding() const { return showsOnboarding_; }

    // The windows, in their order: the main window, the first-run window
    // and the settings.
    std::vector<AppScene> scenes();
    // The tray panel's content.
    kit::View menuContent();
    // Whether the tray icon is shown ("showsMenuBarIcon", on by default),
    // and its changes.
    bool showsMenuBarIcon() const;
    [[nodiscard]] Connection observeShowsMenuBarIcon(std::function<void()> changed);

    // The application commands (AppCommands).
    std::vector<kit::MenuItem> commands();
    // The application menu, as the recorder stands now: recording, the
    // settings, the commands and quitting (through the quit guard). Its
    // entries with keys answer to them in every window of the application.
    std::vector<kit::MenuItem> applicationMenu();

private:
    void makeDictation(const std::filesystem::path& temporary);
    // Without an X server: says why dictation cannot be had, each time it is
    // on at launch or switched on.
    void refuseDictation();

    Layers layers_;
    AppHost& host_;
    std::weak_ptr<CallRecorder> currentRecorder_;

    std::unique_ptr<AppDelegate> appDelegate_;
    std::unique_ptr<MeetingStore> store_;
    std::shared_ptr<MeetingSelection> selection_;
    std::unique_ptr<ModelManager> models_;
    std::unique_ptr<CallProcessor> processor_;
    std::unique_ptr<WaitingMeetingsResume> waitingResume_;
    std::unique_ptr<RecordingPermissions> permissions_;
    std::shared_ptr<CallRecorder> recorder_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<CallWatcher> calls_;
    std::unique_ptr<WatcherOffers> offers_;
    std::unique_ptr<RecordingPill> pill_;
    std::unique_ptr<DictationStore> dictations_;
    std::unique_ptr<DictationController> dictation_;
    Connection dictationRefusal_;
    std::unique_ptr<DefaultMicrophone> microphone_;
    // The main window's meeting actions, made anew with its content.
    std::unique_ptr<MeetingActions> mainActions_;
    // What the meeting page asks of the main window, over those actions.
    std::unique_ptr<MainViewPageActions> pageActions_;
    std::unique_ptr<ApplicationOnboarding> onboarding_;
    std::unique_ptr<ApplicationSettings> settings_;
    bool showsOnboarding_ = false;
};

}  // namespace tovira
