#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/updater.h"
#include "audio/capture_services.h"
#include "audio/recording_permissions.h"
#include "base/defaults.h"
#include "base/main_queue.h"
#include "calls/call_recorder.h"
#include "calls/call_watcher.h"
#include "models/model_manager.h"
#include "platform/accessibility.h"
#include "platform/login_item.h"
#include "platform/sound_player.h"
#include "platform/workspace.h"
#include "records/meeting_store.h"
#include "ui/kit/view.h"
#include "ui/settings/settings_dictation.h"
#include "ui/settings/settings_models.h"
#include "ui/settings/settings_window.h"
#include "ui/settings/storage_measurer.h"

namespace tovira {

// The settings window over the application's own objects: the views of
// them its tabs read, and the storage measurements' queue, for the whole run.
class ApplicationSettings {
public:
    struct Objects {
        RecordingPermissions& permissions;
        CallRecorder& recorder;
        ModelManager& models;
        const MeetingStore& store;
        Updater& updater;
        CallWatcher& calls;
        // None in a build without the key layer: the stored settings stand in.
        DictationController* dictation;
        Defaults& defaults;
        LoginItem& loginItem;
        const Workspace& workspace;
        const Accessibility& accessibility;
        MainQueue& main;
        // What the recording tab's check records with, and its test sound.
        CaptureServices capture;
        SoundPlayer& sounds;
        std::function<void(std::optional<kit::ColorScheme>)> setAppearance;
        std::function<void(const std::string&)> openURL;
        std::string supportAddress;
        std::function<std::uint64_t()> physicalMemory;
    };

    explicit ApplicationSettings(Objects objects);
    ApplicationSettings(const ApplicationSettings&) = delete;
    ApplicationSettings& operator=(const ApplicationSettings&) = delete;

    // The window's content.
    kit::View view();

    // This build's version and build number.
    static AppVersion buildVersion();

private:
    Objects objects_;
    ManagerSettingsModels models_;
    std::unique_ptr<SettingsDictation> dictation_;
    StorageMeasurer measurer_;
    SettingsServices services_;
};

}  // namespace tovira
