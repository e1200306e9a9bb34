/*
 * Assembles the six tabs from the long-lived objects and services given to the window. On each
 * build `body` subscribes to dictation changes, keeps the storage figures in view state and hands
 * them to `tabs`, which makes every tab's struct anew. The tabs mostly hold pointers, so the
 * objects behind them must outlive the window.
 */
#include "ui/settings/settings_window.h"

#include "models/installed_memory.h"
#include "ui/kit/kit.h"
#include "ui/settings/dictation_settings.h"
#include "ui/settings/general_settings.h"
#include "ui/settings/model_settings.h"
#include "ui/settings/recording_settings.h"
#include "ui/settings/storage_settings.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

bool SettingsWindow::canRunLarge(std::uint64_t physicalMemory) { return suitsLargerSummaryModel(physicalMemory); }

// Needs `services`, `dictation` and `store` set, since it reads through them; the other pointers
// are just passed on.
std::vector<Tab> SettingsWindow::tabs(Binding<StorageValues> storage) const {
    // The services struct holds references, so an address such as `&with.defaults` is that of the
    // defaults themselves, not of a member of this struct.
    const SettingsServices& with = *services;
    // Order and number must stay the same between builds, as state is kept by place. The recording
    // tab gets trust as a plain value, which changes only when the tabs are built again.
    return {
        {"Загальні", "gearshape",
         GeneralSettings{.defaults = &with.defaults, .loginItem = &with.loginItem, .setAppearance = with.setAppearance}},
        {"Запис", "waveform",
         RecordingSettings{.permissions = permissions,
                           .recorder = recorder,
                           .calls = calls,
                           .readsTitles = dictation->isTrusted(),
                           .makeCheck = with.makeCheck}},
        {"Диктовка", "mic",
         DictationSettings{.dictation = dictation,
                           .permissions = permissions,
                           .recorder = recorder}},
        {"Моделі", "cpu", ModelSettings{.models = models, .canRunLarge = canRunLarge(with.physicalMemory())}},
        {"Сховище", "internaldrive",
         StorageSettings{.meetingsFolder = store->rootDirectory(),
                         .models = models,
                         .measurer = &with.measurer,
                         .workspace = &with.workspace,
                         .values = std::move(storage)}},
        {"Про Tovira", "info.circle",
         AboutSettings{.models = models,
                       .updater = updater,
                       .version = with.version,
                       .supportAddress = with.supportAddress,
                       .openURL = with.openURL}},
    };
}

View SettingsWindow::body(ViewContext& context) const {
    // The tabs are built again when the trust flag changes; the tab view
    // keeps its selection, and each tab its state, by their places.
    context.keep(dictation->observe(context.rebuild()));
    // Held by the window and not by the storage tab, so the figures survive a switch to another
    // tab.
    const State<StorageValues> storage = context.state("storage", StorageValues{});
    return TabView(tabs(storage.binding())).frame({.width = width}).foreground(Palette::ink).background(Palette::paper);
}

}  // namespace tovira
