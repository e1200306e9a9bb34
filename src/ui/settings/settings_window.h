#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/updater.h"
#include "audio/recording_permissions.h"
#include "base/defaults.h"
#include "calls/call_recorder.h"
#include "calls/call_watcher.h"
#include "platform/accessibility.h"
#include "platform/login_item.h"
#include "platform/workspace.h"
#include "records/meeting_store.h"
#include "ui/kit/color.h"
#include "ui/kit/component.h"
#include "ui/kit/tab_view.h"
#include "ui/kit/view.h"
#include "ui/recording/recording_check.h"
#include "ui/settings/about_settings.h"
#include "ui/settings/settings_dictation.h"
#include "ui/settings/settings_models.h"
#include "ui/settings/storage_measurer.h"
#include "ui/settings/storage_settings.h"

namespace tovira {

// What the tabs reach beyond the seven long-lived objects: the stored
// settings, the desktop's services and the build's own values.
struct SettingsServices {
    Defaults& defaults;
    LoginItem& loginItem;
    const Workspace& workspace;
    StorageMeasurer& measurer;
    // Forces a look on every window, or none to follow the desktop.
    std::function<void(std::optional<kit::ColorScheme>)> setAppearance;
    std::function<void(const std::string&)> openURL;
    // The machine's physical memory, in bytes.
    std::function<std::uint64_t()> physicalMemory;
    // The recording tab's own check.
    std::function<std::unique_ptr<RecordingCheck>()> makeCheck;
    AppVersion version;
    std::string supportAddress;
};

// The settings window: six tabs in a fixed order in a window 600 points
// wide whose height follows the tab shown. It keeps no state of its own and
// opens on the first tab; when the dictation controller's trust flag changes
// it builds its tabs again, keeping the tab shown and what runs in it.
struct SettingsWindow {
    static constexpr double width = 600;

    RecordingPermissions* permissions = nullptr;
    CallRecorder* recorder = nullptr;
    SettingsModels* models = nullptr;
    const MeetingStore* store = nullptr;
    Updater* updater = nullptr;
    SettingsDictation* dictation = nullptr;
    CallWatcher* calls = nullptr;
    const SettingsServices* services = nullptr;

    // 16 GiB of memory installed, of which the system reports a little less.
    static bool canRunLarge(std::uint64_t physicalMemory);

    // `storage` holds the storage tab's figures for as long as the window shows.
    std::vector<kit::Tab> tabs(kit::Binding<StorageValues> storage) const;
    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
