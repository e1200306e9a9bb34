/*
 * Assembles the main window for tests and drives it by hand. A test calls startQueue first, may
 * then install meeting pages, and calls show to build the tree. After that, update carries
 * finished background work into the views. The parts are members that refer to one another, so
 * their order of declaration is also their order of construction.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/default_microphone.h"
#include "audio/recording_permissions.h"
#include "base/calendar.h"
#include "calls/call_recorder.h"
#include "dictation/dictation_store.h"
#include "platform/fake/fake_audio_hardware.h"
#include "platform/fake/fake_audio_player.h"
#include "platform/fake/fake_permissions.h"
#include "platform/fake/fake_sleep_notifications.h"
#include "platform/fake/fake_workspace.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "processing/processing_harness.h"
#include "ui/kit/fixed_width_text_measurer.h"
#include "ui/kit/view_tree.h"
#include "app/updater.h"
#include "ui/main/main_view.h"
#include "ui/main/meeting_actions.h"
#include "ui/meeting/meeting_page.h"
#include "app/meeting_selection.h"

namespace tovira::testing {

// The main window among real parts: the processing queue's harness (store,
// model manager, queue), a real recorder over fake audio hardware, the
// permissions, an empty dictation journal and a fake file manager.
class MainWindowFixture {
public:
    // The members are already built when this body runs, so the recorder and the default
    // microphone start over hardware without devices, and the USB microphone is added afterwards.
    MainWindowFixture() {
        hardware.addDevice(1, "Мікрофон USB", {{48000, 1, SampleKind::float32, true}});
        hardware.setDefaultInputDevice(1);
    }
    // The tree's builder reads the other members, so the tree goes first. The explicit reset keeps
    // that true even if the members are reordered.
    ~MainWindowFixture() { tree.reset(); }

    // Must run before show, because view dereferences `actions`, which is null until here.
    void startQueue() {
        harness.start();
        actions = std::make_unique<MeetingActions>(harness.store, workspace);
    }

    // Called on each build of the tree, so it picks up the current `pageFactory` every time. The
    // designated initialisers must keep the order in which MainView declares its fields.
    MainView view() {
        return MainView{.store = harness.store,
                        .recorder = recorder,
                        .processor = *harness.processor,
                        .models = *harness.models,
                        .permissions = permissions,
                        .selection = selection,
                        .dictations = dictations,
                        .microphone = microphone,
                        .updater = updater,
                        .actions = *actions,
                        .meetingPage = pageFactory};
    }

    // Each call makes a new tree, so state kept by the views of the previous one is lost and
    // references to it become invalid. The size is set before the first update so that the first
    // layout already uses it.
    kit::ViewTree& show(kit::Size size = {1180, 780}, kit::EnvironmentValues environment = {}) {
        tree = std::make_unique<kit::ViewTree>([this] { return kit::View(view()); }, measurer, harness.main,
                                               std::move(environment));
        tree->setSize(size);
        tree->update();
        return *tree;
    }
    // Draining first lets work queued for the main thread change the models before the tree is
    // brought up to date. It needs a tree from show.
    void update() {
        harness.main.drain();
        tree->update();
    }
    // The detail column shows the meeting page with the recorder (its
    // recording panel while it records), over a fake player that `engine`
    // points to once the page has made it.
    void showMeetingPages(FakeAudioPlayer*& engine) {
        // `engine` is captured by reference and written later, when a page makes its player, so
        // the caller's pointer must outlive the pages.
        pageFactory = [this, &engine](const MeetingPageInputs& inputs) {
            return kit::View(MeetingDetail{.meeting = inputs.meeting,
                                           .folder = inputs.folder,
                                           .recorder = &recorder,
                                           .makeAudioPlayer = [&engine] {
                                               auto owned = std::make_unique<FakeAudioPlayer>();
                                               // The pointer is taken before ownership passes to
                                               // the page. It dangles once the page destroys the
                                               // player, and a further player overwrites it.
                                               engine = owned.get();
                                               return owned;
                                           }});
        };
    }

    // Comes first because many members below take its store, clock, log, defaults or main queue in
    // their initialisers.
    ProcessingHarness harness;
    FakeAudioHardware hardware;
    SndfileAudioFile files;
    SoxrAudioConverter converters;
    FakePermissions system;
    Signal<> becameActive;
    RecordingPermissions permissions{system, becameActive};
    FakeSoundPlayer soundPlayer{{"record-start", "record-stop"}};
    SoundCuePlayer sounds{harness.defaults, soundPlayer};
    FakeSleepNotifications sleep;
    Calendar calendar{"uk_UA", "UTC"};
    // Takes references to parts declared above it, so it has to stay below them. Its `enqueue`
    // does nothing, so a finished recording does not enter the processing queue through the
    // recorder.
    CallRecorder recorder{CallRecorder::Services{
        .store = harness.store,
        .enqueue = [](const Uuid&) {},
        .permissions = permissions,
        .capture = {hardware, files, converters, harness.clock, Logger(harness.log, "recording")},
        .processes = AudioProcessList(hardware, 500),
        .sounds = sounds,
        .sleep = sleep,
        .main = harness.main,
        .calendar = calendar,
        .log = harness.log,
    }};
    DictationStore dictations{harness.home.path() / "Dictations", Logger(harness.log, "dictation")};
    DefaultMicrophone microphone{hardware, harness.main};
    MeetingSelection selection;
    Updater updater{nullptr, [] { return false; }, {}};
    FakeWorkspace workspace;
    // Created by startQueue, not with the other members.
    std::unique_ptr<MeetingActions> actions;
    // The detail column's meeting page; a placeholder without it.
    MainView::MeetingPage pageFactory;
    kit::FixedWidthTextMeasurer measurer;
    std::unique_ptr<kit::ViewTree> tree;
};

}  // namespace tovira::testing
