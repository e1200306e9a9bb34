/*
 * Drives a dictation controller through whole key presses and checks what comes out: the pasted
 * text, the journal entry, the sounds, the pill and the microphone's file. Key events go in
 * through a fake, the manual clock is advanced to pass each delay, and the fake microphone and
 * recognizer hold their results until the main queue runs or the test answers them. A typical test
 * builds the controller, speaks a phrase, answers it and then reads the fakes. Order matters
 * throughout: settings and permissions have to be in place before the controller is built, and a
 * microphone's script has to be changed before the key is released.
 */
#include "dictation/dictation_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/main_queue.h"
#include "dictation/speech_models.h"
#include "ui/dictation/dictation_overlay.h"
#include "ui/kit/fixed_width_text_measurer.h"
#include "ui/kit/view_tree.h"
#include "models/local_ai_error.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_key_events.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/fake/fake_workspace.h"
#include "app/recorder_fixture.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// The general modifier flag and the bit for the right-hand key together. Both are needed because
// the left key raises the same general flag, and the tests tell the two sides apart by the second
// bit.
constexpr std::uint64_t rightCtrl = KeyEvent::command | KeyEvent::rightCommandBit;

// A phrase microphone the test drives: it makes its file, reports the meter
// the test sets and whether it started, and counts its stops.
struct ScriptedMicrophone {
    fs::path file;
    // Read at the moment stop() is called, so a test that wants a failed start has to clear it
    // while the key is still down.
    bool started = true;
    TrackMeter meter;
    int stops = 0;
    int meterReads = 0;
};

// Its state lives in a shared script instead of in the object, so a test can still count stops and
// look for the file after the controller has let go of the microphone.
class FakePhraseMicrophone final : public PhraseMicrophone {
public:
    FakePhraseMicrophone(std::shared_ptr<ScriptedMicrophone> script, MainQueue& main)
        : script_(std::move(script)), main_(main) {
        // A real file has to exist here, or the later checks that the controller removed it would
        // pass without proving anything. The folder must exist already; the fixture's constructor
        // makes it.
        std::ofstream(script_->file) << "audio";
    }
    void stop(std::function<void(bool)> done) override {
        ++script_->stops;
        // Posted instead of called at once, so the phrase goes on to recognition only when the
        // queue next runs. That is why the tests drain the queue after releasing the key.
        main_.async([done = std::move(done), started = script_->started] { done(started); });
    }
    void readMeter(std::function<void(TrackMeter)> done) override {
        ++script_->meterReads;
        // The meter is copied when the reading is asked for, so a value set later shows up at the
        // next reading.
        main_.async([done = std::move(done), meter = script_->meter] { done(meter); });
    }

private:
    std::shared_ptr<ScriptedMicrophone> script_;
    MainQueue& main_;
};

// Recognitions wait until the test answers them.
class FakeRecognizer final : public PhraseRecognizer {
public:
    bool isLoaded() const override { return loaded; }
    void setIsLoaded(bool value) override { loaded = value; }
    void recognize(const fs::path& audio, TextCompletion done) override {
        recognized.push_back(audio);
        pending.push_back(std::move(done));
    }
    // The completion is dropped and loaded stays false: in these tests the model counts as loaded
    // only after an answer, or when a test sets the flag itself.
    void preloadModel(LoadCompletion) override { ++preloads; }
    // Only counts. It leaves loaded alone, so a test that sees the flag cleared afterwards knows
    // that setIsLoaded(false) was called as well.
    void unloadModel(std::function<void()>) override { ++unloads; }

    // Answers the oldest waiting recognition and marks the model as loaded, as a first successful
    // phrase would. Something must be pending, because front() on an empty vector is undefined;
    // speak() checks for that.
    void answer(std::string text) {
        loaded = true;
        // The completion is taken out of the list before it runs, so a recognition started from
        // inside it is appended to a list that is already in order.
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(TaskResult<std::string>::success(std::move(text)));
    }
    // Unlike answer(), this leaves loaded as it was, so a failed first phrase still counts as one
    // whose model has not been loaded.
    void fail(std::exception_ptr error) {
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(TaskResult<std::string>::failure(std::move(error)));
    }

    bool loaded = false;
    int preloads = 0;
    int unloads = 0;
    std::vector<fs::path> recognized;
    std::vector<TextCompletion> pending;
};

// The pill's window as the host makes it: it lays its content out once it
// is given, and from then on draws it again as the content asks.
class FakeOverlayPanel final : public OverlayPanel {
public:
    explicit FakeOverlayPanel(MainQueue& main) : main_(main) {}

    void setContent(kit::View content) override {
        this->content = std::move(content);
        // The tree gets a function that returns the member, not a copy of the view, so each
        // rebuild starts from the content held at that moment. The function keeps a pointer to
        // this panel, which therefore has to stay at one address.
        tree = std::make_unique<kit::ViewTree>([this] { return this->content; }, measurer, main_);
        // The size is set before the first update so that the content is laid out within the
        // pill's real bounds.
        tree->setSize(overlayPanelSize);
        tree->update();
    }
    bool isVisible() const override { return visible; }
    void setOrigin(kit::Point origin) override { origins.push_back(origin); }
    void orderFront() override {
        visible = true;
        ++shows;
    }
    void orderOut() override { visible = false; }

    // The texts the window shows now.
    std::vector<std::string> texts() {
        std::vector<std::string> shown;
        if (!tree) return shown;
        // Brings the tree up to date first, so a change the content has asked for is included even
        // if the queue has not run since.
        tree->update();
        for (const kit::NodeRef& text : tree->findAll(kit::Query::kind("text"))) {
            if (!text.text().empty()) shown.push_back(text.text());
        }
        return shown;
    }
    // The heights of the level bars it shows now (3 points wide each).
    std::vector<double> bars() {
        std::vector<double> heights;
        if (!tree) return heights;
        tree->update();
        for (const kit::NodeRef& frame : tree->findAll(kit::Query::kind("frame"))) {
            // Bars are recognized by their width alone, so another frame exactly 3 points wide in
            // the pill would be counted as a bar.
            if (frame.frame().width() == 3) heights.push_back(frame.frame().height());
        }
        return heights;
    }

    kit::View content;
    bool visible = false;
    int shows = 0;
    std::vector<kit::Point> origins;

private:
    MainQueue& main_;
    kit::FixedWidthTextMeasurer measurer;
    // Declared after the measurer and the content it uses, so it is destroyed before them.
    std::unique_ptr<kit::ViewTree> tree;
};

const RunningApplication editor{.identifier = "org.gnome.TextEditor", .localizedName = "Текстовий редактор", .pid = 41};
const RunningApplication terminal{.identifier = "org.gnome.Terminal", .localizedName = "Термінал", .pid = 42};

// The controller over fakes of the desktop, on the manual clock: a real
// journal in a temporary folder, a real model manager with the speech
// package installed, a real call recorder that is not recording.
class DictationControllerTest : public testing::RecorderFixture {
protected:
    DictationControllerTest() {
        system.microphone = Permissions::CaptureAuthorization::authorized;
        // The refresh has to follow the assignment, because permissions takes the status over from
        // system when it is refreshed.
        permissions.refresh();
        workspace.front = editor;
        fs::create_directories(temporary);
    }
    // The controller goes first, while the objects handed to it are still alive.
    ~DictationControllerTest() override { controller.reset(); }

    // Builds a controller over the current state of the fakes. Whatever it reads while being
    // built, such as the settings and the key trust, must be set before this call.
    void make(bool withSpeechPackage = true) {
        speech = std::make_unique<testing::SpeechModels>(dir.path(), main, withSpeechPackage);
        auto made = std::make_unique<FakeRecognizer>();
        // The pointer is taken before ownership moves into the services. From then on it is valid
        // only as long as the controller's recognizer is, and a later make() replaces it.
        recognizer = made.get();
        controller = std::make_unique<DictationController>(DictationController::Services{
            .store = journal,
            .models = speech->manager(),
            .recorder = *recorder,
            .permissions = permissions,
            .defaults = defaults,
            .main = main,
            .keys = keys,
            .pasteboard = pasteboard,
            .workspace = workspace,
            .accessibility = accessibility,
            .sounds = dictationSounds,
            .becameActive = becameActive,
            .temporary = temporary,
            .recognizer = std::move(made),
            .makeMicrophone =
                [this](const fs::path& file) {
                    // A new script for each press that records, so microphones.size() tells how
                    // many recordings were begun and back() is the latest one.
                    microphones.push_back(std::make_shared<ScriptedMicrophone>());
                    microphones.back()->file = file;
                    return std::make_unique<FakePhraseMicrophone>(microphones.back(), main);
                },
            .makeOverlay =
                [this](const DictationController& dictation) {
                    // The panel is owned by the overlay, and the fixture keeps a plain pointer to
                    // read it. The desktop beside it is fixed: one 1920 by 1080 screen whose
                    // usable area is 1050 high, with the pointer at (100, 100).
                    auto panel = std::make_unique<FakeOverlayPanel>(main);
                    overlay = panel.get();
                    return std::make_unique<DictationOverlay>(
                        std::move(panel), dictation,
                        DictationOverlay::Desktop{
                            .screens = [] { return std::vector<OverlayScreen>{{{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1050}}}}; },
                            .pointer = [] { return kit::Point{100, 100}; }});
                },
            .log = log,
        });
    }
    void makeEnabled() {
        // Stored before make(), since the controller picks the setting up while it is being built.
        defaults.set(DictationController::enabledKey, Json(true));
        make();
    }

    // The dictation key goes down alone, or up.
    void keyDown() { keys.flags(KeyEvent::rightCommandKey, rightCtrl); }
    void keyUp() { keys.flags(KeyEvent::rightCommandKey, 0); }
    // A press held past 0.3 s, listening.
    void listen() {
        keyDown();
        main.advance(DictationController::showDelay);
        // Passing the delay is not enough. The focused field is still being read at that point,
        // and the phase turns to listening only when that read has come back.
        until([&] { return controller->phase().get() == DictationPhase::listening(); });
    }
    // A press held and released, its phrase with the recognizer.
    void speak(double seconds = 1) {
        listen();
        main.advance(seconds);
        keyUp();
        // Runs the microphone's posted stop result, which is what hands the file to the
        // recognizer.
        main.drain();
        ASSERT_EQ(recognizer->pending.size(), 1u);
    }
    // The recognizer answers with a text; the front application is read off
    // the main thread, and the text goes in once that read has come back.
    void answer(std::string text) {
        recognizer->answer(std::move(text));
        ASSERT_TRUE(main.waitForPosted()) << "the front application was not asked";
    }
    std::vector<std::string> sounds_played() const {
        std::vector<std::string> played;
        for (const std::string& call : cues.calls()) {
            // "play " is 5 characters, so "play dictation-start" gives "dictation-start". Calls of
            // other kinds are skipped.
            if (call.starts_with("play ")) played.push_back(call.substr(5));
        }
        return played;
    }
    std::string noticeText() const {
        const DictationPhase& phase = controller->phase().get();
        // Empty for every other phase, so an empty result means that no notice is up.
        return phase.is(DictationPhase::Case::notice) ? phase.text : "";
    }

    fs::path temporary = dir / "run" / "Tovira";
    FakeKeyEvents keys;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    FakeSoundPlayer cues{{"dictation-start", "dictation-done"}};
    // Built from the defaults and from cues, so it must stay declared after cues.
    SoundCuePlayer dictationSounds{defaults, cues};
    DictationStore journal{dir / "Dictations", Logger(log, "dictation")};
    std::unique_ptr<testing::SpeechModels> speech;
    std::vector<std::shared_ptr<ScriptedMicrophone>> microphones;
    FakeRecognizer* recognizer = nullptr;
    FakeOverlayPanel* overlay = nullptr;
    // Kept as the last member: members are destroyed in reverse order, so the controller would
    // still go before the objects it was given.
    std::unique_ptr<DictationController> controller;
};

TEST_F(DictationControllerTest, ReadsItsSettingsOnceAndSavesEveryAssignment) {
    // An absent value gives the default, and so does one of the wrong kind: "leftOption" is not a
    // key on offer, and neither the string "no" nor the number 1 counts as a boolean, so the
    // sounds stay on in both cases.
    const struct {
        std::optional<Json> key;
        std::optional<Json> sounds;
        DictationKey expectedKey;
        bool expectedSounds;
    } cases[] = {
        {std::nullopt, std::nullopt, DictationKey::rightCommand, true},
        {Json("rightOption"), Json(false), DictationKey::rightOption, false},
        {Json("rightCommand"), Json("no"), DictationKey::rightCommand, true},
        {Json("leftOption"), Json(1), DictationKey::rightCommand, true},
    };
    for (const auto& c : cases) {
        // Both settings are cleared first, or a case without a value would read what the previous
        // case stored.
        defaults.remove(DictationController::keyKey);
        defaults.remove(DictationController::soundsKey);
        if (c.key) defaults.set(DictationController::keyKey, *c.key);
        if (c.sounds) defaults.set(DictationController::soundsKey, *c.sounds);
        make();
        EXPECT_EQ(controller->key().get(), c.expectedKey);
        EXPECT_EQ(controller->playsSounds().get(), c.expectedSounds);
        EXPECT_FALSE(controller->isEnabled().get());
        EXPECT_EQ(keys.monitorCount(KeyEvents::Mask::flagsChanged), 0u);
    }

    // From here the last controller of the loop is used, so the setters are tested on a live
    // object. Switching it on adds the key monitor at once and switching it off removes it.
    controller->setKey(DictationKey::rightOption);
    controller->setPlaysSounds(false);
    controller->setEnabled(true);
    EXPECT_EQ(defaults.stringValue(DictationController::keyKey), "rightOption");
    EXPECT_EQ(defaults.boolValue(DictationController::soundsKey), false);
    EXPECT_EQ(defaults.boolValue(DictationController::enabledKey), true);
    EXPECT_EQ(keys.monitorCount(KeyEvents::Mask::flagsChanged), 1u);
    EXPECT_TRUE(log->contains("Listening for the dictation key, Accessibility allowed"));

    controller->setEnabled(false);
    EXPECT_EQ(keys.monitorCount(KeyEvents::Mask::flagsChanged), 0u);
    EXPECT_EQ(defaults.boolValue(DictationController::enabledKey), false);
}

TEST_F(DictationControllerTest, APressBeginsOnlyOnTheDictationKeyHeldAlone) {
    using K = KeyEvent;
    // Caps Lock is the one extra modifier that does not stop a press. Shift, Control, Option or
    // the left key of the same kind does, and so does the right key of the other kind.
    const struct {
        DictationKey key;
        std::uint16_t code;
        std::uint64_t flags;
        bool begins;
    } cases[] = {
        {DictationKey::rightCommand, K::rightCommandKey, rightCtrl, true},
        {DictationKey::rightCommand, K::rightCommandKey, rightCtrl | K::capsLock, true},
        {DictationKey::rightCommand, K::rightCommandKey, rightCtrl | K::leftCommandBit, false},
        {DictationKey::rightCommand, K::rightCommandKey, rightCtrl | K::shift, false},
        {DictationKey::rightCommand, K::rightCommandKey, rightCtrl | K::option | K::leftOptionBit, false},
        {DictationKey::rightCommand, K::rightCommandKey, rightCtrl | K::control, false},
        {DictationKey::rightCommand, K::leftCommandKey, K::command | K::leftCommandBit, false},
        {DictationKey::rightCommand, K::rightOptionKey, K::option | K::rightOptionBit, false},
        {DictationKey::rightOption, K::rightOptionKey, K::option | K::rightOptionBit, true},
        {DictationKey::rightOption, K::rightOptionKey, K::option | K::rightOptionBit | K::command | K::leftCommandBit,
         false},
        {DictationKey::rightOption, K::rightCommandKey, rightCtrl, false},
    };
    makeEnabled();
    for (const auto& c : cases) {
        // The key is changed on a running controller, so each case also shows that a new choice
        // takes effect without building it again.
        controller->setKey(c.key);
        keys.flags(c.code, c.flags);
        EXPECT_EQ(controller->hasPress(), c.begins) << c.flags;
        // The release comes with no time passed, so the press ends as a short tap and the next
        // case starts from idle.
        keys.flags(c.code, 0);
        main.advance(1);
        EXPECT_FALSE(controller->hasPress());
    }
}

TEST_F(DictationControllerTest, AnotherModifierAKeyOrAClickCancelsThePressButOurOwnKeysDoNot) {
    makeEnabled();
    // Each interruption keeps the dictation key's own flags set, so the press ends because of the
    // other input and not because the key looks released.
    const std::function<void()> interruptions[] = {
        [&] { keys.flags(KeyEvent::leftShiftKey, rightCtrl | KeyEvent::shift); },
        [&] { keys.deliver({.type = KeyEvent::Type::keyDown, .keyCode = KeyEvent::otherKey, .modifierFlags = rightCtrl}); },
        [&] { keys.deliver({.type = KeyEvent::Type::mouseDown, .modifierFlags = rightCtrl}); },
    };
    for (const auto& interrupt : interruptions) {
        listen();
        // Events marked synthetic are the ones the program sends itself. The second carries the
        // dictation key's code without its flags and would read as a release if the mark were
        // ignored.
        keys.deliver({.type = KeyEvent::Type::keyDown, .modifierFlags = rightCtrl, .synthetic = true});
        keys.deliver({.type = KeyEvent::Type::flagsChanged, .keyCode = KeyEvent::rightCommandKey, .synthetic = true});
        EXPECT_TRUE(controller->hasPress());

        interrupt();
        EXPECT_FALSE(controller->hasPress());
        EXPECT_EQ(controller->phase().get(), DictationPhase::idle());
        EXPECT_FALSE(overlay->visible);
        // The pill is gone at once, but the stop result is still in the queue. The file is checked
        // only after it has run.
        main.drain();
        EXPECT_EQ(microphones.back()->stops, 1);
        EXPECT_FALSE(fs::exists(microphones.back()->file));
        // Releases the physical key, which was still down when the press was cancelled, so that
        // the next listen() begins a new press.
        keys.flags(KeyEvent::rightCommandKey, 0);
    }
    EXPECT_TRUE(recognizer->recognized.empty());
    EXPECT_EQ(recognizer->unloads, 0);
}

TEST_F(DictationControllerTest, ATapShorterThanTheShowDelayLeavesNoTrace) {
    makeEnabled();
    keyDown();
    // The microphone starts on the key going down, before the delay has passed, so the first words
    // are not lost. A tap therefore does record, and its file has to be removed.
    ASSERT_EQ(microphones.size(), 1u);
    EXPECT_EQ(microphones[0]->file.parent_path(), temporary);
    EXPECT_TRUE(microphones[0]->file.filename().string().starts_with("Tovira-dictation-"));
    // Other keys and clicks are watched only for the length of a press; the last check of this
    // test sees that monitor gone.
    EXPECT_EQ(keys.monitorCount(KeyEvents::Mask::keyAndMouseDown), 1u);
    // Just short of the 0.3 s delay, so neither the pill nor a sound may have appeared.
    main.advance(0.29);
    keyUp();
    main.advance(1);
    EXPECT_EQ(overlay->shows, 0);
    EXPECT_TRUE(sounds_played().empty());
    EXPECT_EQ(controller->phase().get(), DictationPhase::idle());
    EXPECT_EQ(microphones[0]->stops, 1);
    EXPECT_FALSE(fs::exists(microphones[0]->file));
    EXPECT_EQ(keys.monitorCount(KeyEvents::Mask::keyAndMouseDown), 0u);
}

TEST_F(DictationControllerTest, ARefusedPressShowsTheFirstReasonThatAppliesAndRecordsNothing) {
    make();
    // What dictation lacks and what the user can do, in the words of this desktop.
    const std::string trust =
        "Диктовці потрібні розширення X-сервера XInput2 і XTest, а цей сеанс їх не дає: увійдіть у сеанс X11.";
    const std::string meeting = "Йде запис зустрічі, мікрофон зайнятий. Диктовка запрацює, щойно він закінчиться.";
    const std::string microphone = "Tovira не має доступу до мікрофона: дозвольте його в налаштуваннях системи.";
    using S = RecordingPermissions::Status;
    // Both reasons apply here, and the missing key access wins over the denied microphone.
    EXPECT_EQ(controller->blockedReason(false, S::denied), trust);
    EXPECT_EQ(controller->blockedReason(true, S::denied), microphone);
    EXPECT_EQ(controller->blockedReason(true, S::allowed), std::nullopt);
    // A microphone not yet asked for does not block: such a press leads to the system's question
    // instead of a refusal.
    EXPECT_EQ(controller->blockedReason(true, S::notAsked), std::nullopt);

    // Held long enough, a refusal shows as a notice; nothing records.
    controller.reset();
    // Set between the two controllers, so that the new one starts without trust.
    keys.trusted = false;
    makeEnabled();
    keyDown();
    main.advance(0.3);
    EXPECT_EQ(noticeText(), trust);
    EXPECT_TRUE(overlay->visible);
    keyUp();
    EXPECT_TRUE(microphones.empty());
    EXPECT_EQ(recognizer->preloads, 0);

    // Without the speech model.
    controller.reset();
    make(false);
    EXPECT_EQ(controller->blockedReason(true, S::allowed),
              "Модель розпізнавання ще не завантажена: Налаштування → Моделі.");

    // A recording starting comes before the model and the microphone.
    recorder->start();
    // The model is missing and the microphone is denied as well, yet the recording is named; the
    // next line shows that only missing key access ranks above it.
    EXPECT_EQ(controller->blockedReason(true, S::denied), meeting);
    EXPECT_EQ(controller->blockedReason(false, S::denied), trust);
    until([&] { return !recorder->isStarting().get(); });
    // The start may end with or without a recording, so the second check is made only if one is
    // running. It is then stopped, so the test does not leave it going.
    if (recorder->isRecording()) {
        EXPECT_EQ(controller->blockedReason(true, S::denied), meeting);
        recorder->stop();
        until([&] { return !recorder->isRecording(); });
    }
}

TEST_F(DictationControllerTest, AMicrophoneNeverAskedIsAskedForAndTheNextPressRecords) {
    system.microphone = Permissions::CaptureAuthorization::notDetermined;
    permissions.refresh();
    makeEnabled();
    keyDown();
    // The notice waits for the same 0.3 s as the pill does.
    main.advance(0.3);
    EXPECT_EQ(noticeText(), "Дозвольте мікрофон, тоді утримайте клавішу ще раз.");
    until([&] { return permissions.microphone().get() == RecordingPermissions::Status::allowed; });
    EXPECT_EQ(system.microphoneRequests, 1);
    keyUp();
    // Access granted during a press does not turn that press into a recording; the key has to go
    // down again.
    EXPECT_TRUE(microphones.empty());

    keyDown();
    EXPECT_EQ(microphones.size(), 1u);
    // One preload over both presses: the one that only asked for the microphone did not touch the
    // model.
    EXPECT_EQ(recognizer->preloads, 1);
}

TEST_F(DictationControllerTest, NoticesClearAfterOneAndAHalfOrFourSecondsByLength) {
    makeEnabled();
    // "Не вдалося розпізнати: " is 23 characters long.
    const struct {
        // The two texts fall on either side of the length at which a notice stays longer. The
        // prefix counts towards that length too.
        std::string failure;
        double shown;
    } cases[] = {{"ффффффффффф", 1.5}, {"фффффффффффф", 4}};
    for (const auto& c : cases) {
        speak();
        recognizer->fail(std::make_exception_ptr(std::runtime_error(c.failure)));
        main.drain();
        ASSERT_EQ(noticeText(), "Не вдалося розпізнати: " + c.failure);
        // The two steps bracket the deadline: for 1.5 s the notice is still up at 1.49 s and gone
        // at 1.51 s.
        main.advance(c.shown - 0.01);
        EXPECT_FALSE(noticeText().empty()) << c.failure;
        EXPECT_TRUE(overlay->visible);
        main.advance(0.02);
        EXPECT_EQ(controller->phase().get(), DictationPhase::idle()) << c.failure;
        EXPECT_FALSE(overlay->visible);
    }

    // Listening cancels a pending clear.
    speak();
    recognizer->fail(std::make_exception_ptr(std::runtime_error("x")));
    main.drain();
    listen();
    // The short notice was due to clear after 1.5 s. Now 0.3 s of listen() and these 2 s have
    // passed, so a clear left pending would have put the phase back to idle.
    main.advance(2);
    EXPECT_EQ(controller->phase().get(), DictationPhase::listening());
}

TEST_F(DictationControllerTest, ListeningShowsTheOverlayAtTheCaretAndTheLevelFallsByStepsWhenTheMicrophoneGoesQuiet) {
    accessibility.setFocused(FocusedElement{.frame = FocusedElement::Rect{100, 100, 400, 30},
                                            .caret = FocusedElement::Rect{300, 105, 2, 20}});
    makeEnabled();
    listen();
    EXPECT_EQ(accessibility.lastTimeout(), 0.2);
    EXPECT_EQ(sounds_played(), std::vector<std::string>{"dictation-start"});
    ASSERT_TRUE(overlay->visible);
    const std::vector<OverlayScreen> screens{{{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1050}}}};
    const FocusedText focus{.field = FocusedElement::Rect{100, 100, 400, 30}, .caret = FocusedElement::Rect{300, 105, 2, 20}};
    // The expected point comes from overlayPlacement with the same screens and pointer as in
    // make(). This checks that the focused field and caret reach the placement, not the
    // placement's own arithmetic.
    EXPECT_EQ(overlay->origins.back(), overlayPlacement(focus, screens, {100, 100}).origin);

    // Stamped with the current host time so that the reading counts as fresh. The test does not
    // renew it, which is how the microphone later goes quiet.
    microphones[0]->meter = {.level = 0.5f, .lastBuffer = clock.hostTime()};
    main.advance(0.05);
    EXPECT_FLOAT_EQ(controller->level().get(), 0.5f);
    // No buffer for 0.3 s: the meter counts as silent, and the level falls
    // by 0.08 a pass.
    main.advance(0.3);
    const float falling = controller->level().get();
    // Only a bound, since the number of passes after the buffer went stale is not fixed here; the
    // exact step is measured over the single pass that follows.
    EXPECT_LT(falling, 0.5f);
    main.advance(0.05);
    EXPECT_NEAR(controller->level().get(), falling - 0.08f, 1e-6);
    // Twenty passes of 0.08 would take off 1.6, more than is left, so this also shows that the
    // level stops at exactly 0 and does not go below it.
    main.advance(1);
    EXPECT_EQ(controller->level().get(), 0);
}

TEST_F(DictationControllerTest, ARecognizedPhraseIsPastedIntoTheApplicationInFrontAndJournaled) {
    makeEnabled();
    // Stands for something the user copied earlier. It must survive the paste, which borrows the
    // clipboard.
    pasteboard.replaceByOthers({PasteboardItem{{{std::string(Pasteboard::plainTextType), "мій буфер"}}}});
    speak(2);
    EXPECT_EQ(controller->phase().get(), DictationPhase::recognizing());
    EXPECT_EQ(sounds_played(), (std::vector<std::string>{"dictation-start", "dictation-done"}));
    EXPECT_FALSE(controller->isModelLoaded().get());
    EXPECT_EQ(microphones[0]->stops, 1);
    EXPECT_EQ(recognizer->recognized.at(0), microphones[0]->file);

    // The spaces and the line break around the phrase are trimmed for both the paste and the
    // journal.
    answer("  Привіт, світе\n");
    EXPECT_EQ(pasteboard.text(), "Привіт, світе");
    EXPECT_EQ(keys.pastes, std::vector<bool>{false});
    ASSERT_EQ(journal.dictations()->size(), 1u);
    const Dictation& entry = journal.dictations()->front();
    EXPECT_EQ(entry.text, "Привіт, світе");
    EXPECT_EQ(entry.appName, "Текстовий редактор");
    EXPECT_EQ(entry.bundleID, "org.gnome.TextEditor");
    // The 0.3 s before the pill appears plus the 2 s spoken: the length counts from the key going
    // down.
    EXPECT_NEAR(entry.duration, 2.3, 1e-6);
    EXPECT_EQ(controller->phase().get(), DictationPhase::idle());
    EXPECT_TRUE(controller->isModelLoaded().get());
    EXPECT_FALSE(overlay->visible);
    EXPECT_FALSE(fs::exists(microphones[0]->file));

    // The user's clipboard comes back.
    main.advance(1);
    EXPECT_EQ(pasteboard.text(), "мій буфер");
}

TEST_F(DictationControllerTest, ALetterBeforeTheCaretPutsASpaceBeforeTheTextButNotInTheJournal) {
    // Set before the press, because the focused field is read while the press is starting.
    accessibility.setFocused(FocusedElement{.textBeforeCaret = "слово"});
    makeEnabled();
    speak();
    answer("далі");
    EXPECT_EQ(pasteboard.text(), " далі");
    EXPECT_EQ(journal.dictations()->front().text, "далі");
}

TEST_F(DictationControllerTest, TheTextGoesToTheApplicationInFrontOnceItIsRecognized) {
    makeEnabled();
    // Another application came to the front while the phrase was recognized.
    speak();
    // Changed after the recording has ended but before the answer, so an application remembered
    // from the press would give the wrong name in the journal.
    workspace.front = terminal;
    answer("секретний план");
    EXPECT_EQ(pasteboard.text(), "секретний план");
    EXPECT_EQ(keys.pastes.size(), 1u);
    ASSERT_EQ(journal.dictations()->size(), 1u);
    EXPECT_EQ(journal.dictations()->front().appName, "Термінал");
    EXPECT_EQ(journal.dictations()->front().bundleID, "org.gnome.Terminal");
    EXPECT_EQ(controller->phase().get(), DictationPhase::idle());

    // None in front (the desktop itself): the text is pasted, the entry
    // names no application.
    main.advance(2);
    // The journal puts the newest entry first, which is why front() below is this phrase and not
    // the one before it.
    speak();
    workspace.front = std::nullopt;
    answer("нікому");
    EXPECT_EQ(pasteboard.text(), "нікому");
    EXPECT_EQ(keys.pastes.size(), 2u);
    ASSERT_EQ(journal.dictations()->size(), 2u);
    EXPECT_EQ(journal.dictations()->front().appName, std::nullopt);
    EXPECT_EQ(journal.dictations()->front().bundleID, std::nullopt);
}

TEST_F(DictationControllerTest, TheFrontApplicationIsNeverAskedOnTheMainThread) {
    // Atomic because the callback runs on whichever thread asks for the front application, while
    // the test reads the counts on its own.
    std::atomic<int> asked = 0;
    std::atomic<int> askedOnMain = 0;
    workspace.onAsk = [&] {
        ++asked;
        if (main.isMainThread()) ++askedOnMain;
    };
    makeEnabled();
    speak();
    answer("раз");
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(askedOnMain.load(), 0);
    EXPECT_EQ(journal.dictations()->size(), 1u);
}

TEST_F(DictationControllerTest, FailuresEndInANoticeAndTheFileIsRemoved) {
    makeEnabled();
    const struct {
        std::function<void()> outcome;
        std::string notice;
    } cases[] = {
        {[&] { recognizer->answer(" \n\t"); }, "Нічого не почули"},
        {[&] { recognizer->fail(std::make_exception_ptr(LocalAIError::notPrepared())); },
         "Не вдалося розпізнати: " + LocalAIError::notPrepared().description()},
    };
    for (const auto& c : cases) {
        speak();
        c.outcome();
        main.drain();
        EXPECT_EQ(noticeText(), c.notice);
        EXPECT_FALSE(fs::exists(microphones.back()->file));
        // Longer than the longest notice of 4 s, so the next phrase starts from idle.
        main.advance(5);
    }
    EXPECT_TRUE(log->contains("Dictation failed: " + LocalAIError::notPrepared().description()));

    // A microphone that never started is not recognized at all.
    listen();
    // Changed while the key is still down, since the microphone reads it when it is stopped.
    microphones.back()->started = false;
    keyUp();
    main.drain();
    EXPECT_EQ(noticeText(), "Мікрофон не ввімкнувся. Перевірте його в налаштуваннях звуку.");
    // The two phrases of the loop; the file of the microphone that did not start was not passed
    // on.
    EXPECT_EQ(recognizer->recognized.size(), 2u);
    EXPECT_FALSE(fs::exists(microphones.back()->file));
    EXPECT_TRUE(journal.dictations()->empty());
}

TEST_F(DictationControllerTest, TheTextWaitsForHeldModifiersAtMostTwentyTimesFiftyMilliseconds) {
    makeEnabled();
    speak();
    keys.modifiers = KeyEvent::shift;
    answer("раз");
    // Ten waits of 50 ms with Shift still down. Once it is released, the next check pastes.
    main.advance(0.5);
    EXPECT_TRUE(keys.pastes.empty());
    keys.modifiers = 0;
    main.advance(0.05);
    EXPECT_EQ(keys.pastes.size(), 1u);
    main.advance(2);

    speak();
    keys.modifiers = KeyEvent::shift;
    answer("два");
    // Nineteen waits: the count of 1 is still the first phrase's paste. The twentieth, at 1 s,
    // pastes although Shift is held, so a stuck key cannot keep the text back for good.
    main.advance(0.95);
    EXPECT_EQ(keys.pastes.size(), 1u);
    main.advance(0.05);
    EXPECT_EQ(keys.pastes.size(), 2u);
    EXPECT_EQ(journal.dictations()->size(), 2u);
}

TEST_F(DictationControllerTest, TheLoopEndsThePressWhenTheKeyIsNoLongerHeldOrAfterTenMinutes) {
    makeEnabled();
    listen();
    // The key-up event is lost; the key's state tells.
    keys.modifiers = 0;
    // One pass of the loop is enough to see that the key is up, and the phrase goes to recognition
    // just as after a real release.
    main.advance(0.05);
    EXPECT_EQ(controller->phase().get(), DictationPhase::recognizing());
    answer("раз");

    listen();
    // With the 0.3 s of listen() this makes 599.9 s, just under ten minutes; the 0.2 s that follow
    // bring it to 600.1 s.
    main.advance(599.6);
    EXPECT_EQ(controller->phase().get(), DictationPhase::listening());
    main.advance(0.2);
    EXPECT_EQ(controller->phase().get(), DictationPhase::recognizing());
    EXPECT_EQ(recognizer->pending.size(), 1u);
}

TEST_F(DictationControllerTest, NoPressBeginsWhileAPhraseIsRecognized) {
    makeEnabled();
    speak();
    keyDown();
    EXPECT_FALSE(controller->hasPress());
    // Still the microphone of the first phrase: the second key press started nothing.
    EXPECT_EQ(microphones.size(), 1u);
}

TEST_F(DictationControllerTest, SwitchingOffUnloadsTheModelAtOnceOrAfterThePhraseBeingRecognized) {
    makeEnabled();
    // Set by hand, as the fake's preload does not mark the model as loaded.
    recognizer->loaded = true;
    controller->setEnabled(false);
    EXPECT_EQ(recognizer->unloads, 1);
    EXPECT_FALSE(recognizer->loaded);

    controller->setEnabled(true);
    speak();
    controller->setEnabled(false);
    // Unchanged, because a phrase is still with the recognizer. Unloading waits until that phrase
    // has been pasted and journaled, as the count of 2 shows.
    EXPECT_EQ(recognizer->unloads, 1);
    answer("ще");
    EXPECT_EQ(pasteboard.text(), "ще");
    EXPECT_EQ(journal.dictations()->size(), 1u);
    EXPECT_EQ(recognizer->unloads, 2);
    EXPECT_FALSE(controller->isModelLoaded().get());
}

TEST_F(DictationControllerTest, TrustGrantedLaterIsNoticedByThePollAndTheKeyIsWatchedAnew) {
    keys.trusted = false;
    makeEnabled();
    EXPECT_FALSE(controller->isTrusted().get());
    EXPECT_TRUE(log->contains("Accessibility not allowed"));
    controller->requestAccessibility();
    main.advance(3);
    EXPECT_FALSE(controller->isTrusted().get());

    keys.trusted = true;
    main.advance(1);
    EXPECT_TRUE(controller->isTrusted().get());
    // Exactly one: the watch is renewed without leaving an earlier monitor behind, which would
    // deliver each key event twice.
    EXPECT_EQ(keys.monitorCount(KeyEvents::Mask::flagsChanged), 1u);
    // The earlier line reads "not allowed", which does not contain this text, so the match can
    // only come from a new entry.
    EXPECT_TRUE(log->contains("Accessibility allowed"));

    // Activation re-reads it too, and so does asking for it.
    keys.trusted = false;
    becameActive.emit();
    // No time is advanced here or after the request below, so both re-read the trust at once and
    // do not rely on the poll.
    EXPECT_FALSE(controller->isTrusted().get());
    keys.trusted = true;
    controller->requestAccessibility();
    EXPECT_TRUE(controller->isTrusted().get());
}

// What the pill's window shows follows the dictation while it is up: the
// level as it changes, each phase, and a notice in place of the spinner.
TEST_F(DictationControllerTest, ThePillShowsTheLevelThePhaseAndTheNoticeAsTheyChange) {
    makeEnabled();
    listen();
    EXPECT_EQ(overlay->texts(), std::vector<std::string>{"Слухаю"});
    // Five bars at their resting height of 4 points, since the meter has reported no sound yet.
    EXPECT_EQ(overlay->bars(), std::vector<double>(5, 4));
    microphones[0]->meter = {.level = 1, .lastBuffer = clock.hostTime()};
    main.advance(0.05);
    const std::vector<double> loud = overlay->bars();
    ASSERT_EQ(loud.size(), 5u);
    // The middle one of the five; at full level it rises from 4 to 18 points.
    EXPECT_NEAR(loud[2], 18, 1e-9);

    keyUp();
    main.drain();
    // The model is not loaded yet, so the pill warns that the first recognition takes longer.
    EXPECT_EQ(overlay->texts(), (std::vector<std::string>{"Готую розпізнавання…", "Уперше — до пів хвилини"}));
    recognizer->fail(std::make_exception_ptr(LocalAIError::notPrepared()));
    main.drain();
    const std::string failure = "Не вдалося розпізнати: " + LocalAIError::notPrepared().description();
    EXPECT_EQ(overlay->texts(), std::vector<std::string>{failure});
    EXPECT_TRUE(overlay->visible);
    main.advance(4);
    EXPECT_FALSE(overlay->visible);

    // Once the model is loaded, recognition is quick.
    recognizer->loaded = true;
    speak();
    EXPECT_EQ(overlay->texts(), std::vector<std::string>{"Розпізнаю…"});
    answer("так");
    EXPECT_FALSE(overlay->visible);
}

TEST_F(DictationControllerTest, AKeyUpBeforeListeningShowsThePillRecognizing) {
    makeEnabled();
    recognizer->loaded = true;
    keyDown();
    // Shown, but the focused field has not been read yet.
    main.advance(DictationController::showDelay);
    ASSERT_NE(controller->phase().get(), DictationPhase::listening());
    // The press has outlasted the delay, so it counts as a phrase and not as a tap. The pill is
    // checked without draining the queue: it has to switch on the key-up itself.
    keyUp();
    EXPECT_TRUE(overlay->visible);
    EXPECT_EQ(overlay->texts(), std::vector<std::string>{"Розпізнаю…"});
}

}  // namespace
}  // namespace tovira
