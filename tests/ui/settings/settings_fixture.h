/*
 * Gathers the services a settings view needs and puts the view into a tree that a test can press
 * and read. Showing a view replaces the tree and lays it out at once; pressing and tab selection
 * then act on that tree and update it, so a view has to be shown first. What the views ask of the
 * outside, such as a new look, an opened address or a recording check, ends in lists and counters
 * of the fixture.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/updater.h"
#include "calls/call_watcher.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_login_item.h"
#include "platform/fake/fake_workspace.h"
#include "ui/kit/view_tree.h"
#include "ui/recording/pill_fixture.h"
#include "ui/settings/settings_fakes.h"
#include "ui/settings/settings_window.h"
#include "ui/settings/storage_measurer.h"

namespace tovira::testing {

// The settings window over a real call recorder, permissions and call
// watcher, fake models and dictation, a fake login item and desktop, in a
// tree without a display.
class SettingsTest : public RecorderTest {
protected:
    kit::ViewTree& show(std::function<kit::View()> root, kit::Size size = {600, 900}) {
        // The new tree is built before the assignment destroys the old one, so for a moment both
        // exist. A test that needs the old one gone first resets it itself.
        tree = std::make_unique<kit::ViewTree>(std::move(root), measurer, main);
        tree->setSize(size);
        // Lays the tree out at the size just set, so that frames and lookups are ready on return.
        tree->update();
        return *tree;
    }
    kit::ViewTree& showWindow(kit::Size size = {600, 900}) {
        return show([this] { return kit::View(window()); }, size);
    }
    // The window is a light value of pointers to the fixture's members, made anew each time the
    // root closure runs. It must not outlive the test.
    SettingsWindow window() {
        return SettingsWindow{.permissions = &permissions,
                              .recorder = &recorder,
                              .models = &models,
                              .store = &store,
                              .updater = &updater,
                              .dictation = &dictation,
                              .calls = &watcher,
                              .services = &services};
    }
    // Presses the control of that kind and label; fails the test when there is none.
    void press(const std::string& kind, const std::string& label) {
        const auto found = control(*tree, kind, label);
        ASSERT_TRUE(found) << "no " << kind << " " << label;
        EXPECT_TRUE(found->press()) << kind << " " << label << " cannot be pressed";
        // Brings the tree up to date with what the press changed, so the caller can look for the
        // result at once.
        tree->update();
    }
    // A tab is reached as a button labelled with its title.
    void selectTab(const std::string& title) { press("button", title); }

    FakeSettingsModels models;
    FakeSettingsDictation dictation;
    FakeLoginItem loginItem;
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    // Takes the workspace and accessibility fakes declared above it, so it has to stay below them:
    // members are initialized in the order of their declaration.
    CallWatcher watcher{CallWatcher::Services{.recorder = recorder,
                                              .defaults = defaults,
                                              .workspace = workspace,
                                              .accessibility = accessibility,
                                              .main = main,
                                              .makeMonitor = nullptr,
                                              .locale = "uk_UA",
                                              .log = log,
                                              .listens = false}};
    Updater updater{nullptr, [] { return false; }, {}};
    StorageMeasurer storage{main};
    // Each look handed to setAppearance, in the order of the calls; nullopt is what the automatic
    // look hands over.
    std::vector<std::optional<kit::ColorScheme>> appearances;
    std::vector<std::string> opened;
    // 1 << 30 is one GiB, so this is 17,179,869,184 bytes. The physicalMemory closure reads it
    // when called, so a test can change it before showing the window.
    std::uint64_t memory = std::uint64_t{16} << 30;
    // Tells a check that was kept from one made again.
    int checksMade = 0;
    // The closures capture this and write to the members above, so the services are only good
    // while the fixture lives.
    SettingsServices services{
        .defaults = defaults,
        .loginItem = loginItem,
        .workspace = workspace,
        .measurer = storage,
        .setAppearance = [this](std::optional<kit::ColorScheme> scheme) { appearances.push_back(scheme); },
        .openURL = [this](const std::string& url) { opened.push_back(url); },
        .physicalMemory = [this] { return memory; },
        .makeCheck =
            [this] {
                ++checksMade;
                return std::make_unique<RecordingCheck>(RecordingCheck::Services{
                    .capture = {hardware, files, converters, clock, Logger(log, "check")},
                    .sounds = soundPlayer,
                    .main = main});
            },
        .version = {.shortVersion = "0.1.0", .build = "7"},
        .supportAddress = "support@tovira.app"};
    // Declared last and so destroyed first, while the fakes and services its views point to still
    // exist.
    std::unique_ptr<kit::ViewTree> tree;
};

}  // namespace tovira::testing
