#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/clock.h"
#include "base/defaults.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "calls/call_recorder.h"
#include "platform/fake/fake_audio_hardware.h"
#include "platform/fake/fake_permissions.h"
#include "platform/fake/fake_sleep_notifications.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "support/temp_dir.h"
#include "ui/kit/fixed_width_text_measurer.h"
#include "ui/kit/view_tree.h"
#include "ui/recording/call_offers.h"
#include "ui/recording/main_window_handle.h"
#include "ui/recording/pill_panel.h"

namespace tovira::testing {

// The watcher's side as the pill sees it, with its answers written down.
class FakeCallOffers final : public CallOffers {
public:
    // Keeps a reference, so the recorder must outlive this object.
    explicit FakeCallOffers(CallRecorder& recorder) : recorder_(recorder) {}

    const Observable<std::optional<DetectedCall>>& offer() const override { return offer_; }
    const Observable<std::optional<DetectedCall>>& ended() const override { return ended_; }
    CallRecorder& recorder() override { return recorder_; }
    void decline(std::int64_t callID) override {
        answers.push_back("decline " + std::to_string(callID));
        offer_.set(std::nullopt);
    }
    void setOffers(bool enabled, const std::string& app) override {
        // For example, false with "org.mozilla.firefox" gives "disallow org.mozilla.firefox". The
        // current offer is withdrawn in both cases.
        answers.push_back(std::string(enabled ? "allow " : "disallow ") + app);
        offer_.set(std::nullopt);
    }
    void keepRecording() override {
        answers.push_back("keep");
        ended_.set(std::nullopt);
    }

    // Public so that a test can publish a call itself; the answers above reset them.
    Observable<std::optional<DetectedCall>> offer_;
    Observable<std::optional<DetectedCall>> ended_;
    std::vector<std::string> answers;

private:
    CallRecorder& recorder_;
};

// The panel as a view tree without a display, at the frame it was given.
class FakePillPanel final : public PillPanel {
public:
    FakePillPanel(const kit::TextMeasurer& measurer, MainQueue& queue) : measurer_(measurer), queue_(queue) {}

    void setContent(kit::View content) override {
        content_ = std::move(content);
        // The tree reads content_ through this object, so content_ is set first and the panel must
        // stay where it is in memory. A new tree does not take over the size in frame_; the next
        // setFrame() gives it one.
        tree = std::make_unique<kit::ViewTree>([this] { return content_; }, measurer_, queue_);
        tree->update();
    }
    // Before any content is set there is no tree, and the size is a default one.
    kit::Size fittingSize() override { return tree ? tree->fittingSize() : kit::Size{}; }
    bool isVisible() const override { return visible; }
    kit::Rect frame() const override { return frame_; }
    // The unnamed flag is ignored and the frame applies at once. Setting an equal frame still
    // counts as a change.
    void setFrame(const kit::Rect& frame, bool) override {
        frame_ = frame;
        ++frameChanges;
        if (tree) {
            tree->setSize(frame.size);
            tree->update();
        }
    }
    // Moves the panel without a new layout and without adding to frameChanges.
    void setOrigin(kit::Point origin) override { frame_.origin = origin; }
    void orderFront() override {
        visible = true;
        // Counts calls, not changes, so ordering a visible panel to the front again adds one more.
        ++orderedFront;
    }
    void orderOut() override { visible = false; }

    std::unique_ptr<kit::ViewTree> tree;
    bool visible = false;
    int orderedFront = 0;
    int frameChanges = 0;

private:
    const kit::TextMeasurer& measurer_;
    MainQueue& queue_;
    kit::View content_;
    kit::Rect frame_{};
};

class FakeMainWindow final : public MainWindowHandle {
public:
    bool isVisible() const override { return visible; }
    bool isMiniaturized() const override { return miniaturized; }
    bool isOccludedVisible() const override { return onScreen; }
    void deminiaturize() override {
        miniaturized = false;
        calls.push_back("deminiaturize");
    }
    // Only written down: visible and miniaturized keep their values. Sharing one list with
    // deminiaturize() lets a test check the order of the two.
    void makeKeyAndOrderFront() override { calls.push_back("makeKeyAndOrderFront"); }

    bool visible = true;
    bool miniaturized = false;
    bool onScreen = true;
    std::vector<std::string> calls;
};

// A real call recorder over fake audio hardware in a temporary folder, with
// the main queue on a manual clock.
class RecorderTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the recorder already exists when the
    // microphone is added and made the default.
    RecorderTest() {
        hardware.addDevice(1, "Microphone", {{48000, 1, SampleKind::float32, true}});
        hardware.setDefaultInputDevice(1);
    }

    // Serves the main queue, as work comes back from the background, until
    // `done` holds.
    void until(const std::function<bool()>& done) {
        while (!done()) ASSERT_TRUE(main.waitForPosted(10)) << "nothing came back";
    }
    void startRecording() {
        // Returns before the recording runs, so the outcome can be judged only once isStarting()
        // is false. A failed start then prints the recorder's own error text.
        recorder.start();
        until([&] { return !recorder.isStarting().get(); });
        ASSERT_TRUE(recorder.isRecording()) << recorder.errorText()->value_or("");
    }

    // The order of the members matters: later ones hold references to earlier ones, and
    // destruction runs backwards, so the offers go before the recorder, and the recorder before
    // its store, queue and hardware.
    TempDir dir;
    ManualClock clock{Date{800'000'000}};
    ManualMainQueue main{clock};
    FakeAudioHardware hardware;
    // The file and converter classes are the platform's own; only the hardware beneath them is
    // fake.
    SndfileAudioFile files;
    SoxrAudioConverter converters;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    FakePermissions system;
    Signal<> becameActive;
    RecordingPermissions permissions{system, becameActive};
    Defaults defaults;
    FakeSoundPlayer soundPlayer{{"record-start", "record-stop"}};
    SoundCuePlayer sounds{defaults, soundPlayer};
    FakeSleepNotifications sleep;
    MeetingStore store{dir / "Meetings", files};
    Calendar calendar{"uk_UA", "UTC"};
    // Receives the ids that the recorder passes to enqueue. Nothing in the fixture removes them,
    // so a test can wait for one to arrive.
    std::vector<Uuid> queued;
    CallRecorder recorder{CallRecorder::Services{
        .store = store,
        .enqueue = [this](const Uuid& id) { queued.push_back(id); },
        .permissions = permissions,
        .capture = {hardware, files, converters, clock, Logger(log, "recording")},
        .processes = AudioProcessList(hardware, 500),
        .sounds = sounds,
        .sleep = sleep,
        .main = main,
        .calendar = calendar,
        .log = log,
    }};
    FakeCallOffers calls{recorder};
    kit::FixedWidthTextMeasurer measurer;
};

}  // namespace tovira::testing
