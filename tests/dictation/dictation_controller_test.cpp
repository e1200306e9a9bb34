#include "dictation/dictation_controller.h"

#include <gtest/gtest.h>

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

constexpr std::uint64_t rightCtrl = KeyEvent::command | KeyEvent::rightCommandBit;

// A phrase microphone the test drives: it makes its file, reports the meter
// the test sets and whether it started, and counts its stops.
struct ScriptedMicrophone {
    fs::path file;
    bool started = true;
    TrackMeter meter;
    int stops = 0;
    int meterReads = 0;
};

class FakePhraseMicrophone final : public PhraseMicrophone {
public:
    FakePhraseMicrophone(std::shared_ptr<ScriptedMicrophone> script, MainQueue& main)
        : script_(std::move(script)), main_(main) {
        std::ofstream(script_->file) << "audio";
    }
    void stop(std::function<void(bool)> done) override {
        ++script_->stops;
        main_.async([done = std::move(done), started = script_->started] { done(started); });
    }
    void readMeter(std::function<void(TrackMeter)> done) override {
        ++script_->meterReads;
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
    void preloadModel(LoadCompletion) override { ++preloads; }
    void unloadModel(std::function<void()>) override { ++unloads; }

    void answer(std::string text) {
        loaded = true;
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(TaskResult<std::string>::success(std::move(text)));
    }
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

class FakeOverlayPanel final : public OverlayPanel {
public:
    void setContent(kit::View content) override { this->content = std::move(content); }
    bool isVisible() const override { return visible; }
    void setOrigin(kit::Point origin) override { origins.push_back(origin); }
    void orderFront() override {
        visible = true;
        ++shows;
    }
    void orderOut() override { visible = false; }

    kit::View content;
    bool visible = false;
    int shows = 0;
    std::vector<kit::Point> origins;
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
        permissions.refresh();
        workspace.front = editor;
        fs::create_directories(temporary);
    }
    ~DictationControllerTest() override { controller.reset(); }

    void make(bool withSpeechPackage = true) {
        speech = std::make_unique<testing::SpeechModels>(dir.path(), main, withSpeechPackage);
        auto panel = std::make_unique<FakeOverlayPanel>();
        overlay = panel.get();
        auto made = std::make_unique<FakeRecognizer>();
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
                    microphones.push_back(std::make_shared<ScriptedMicrophone>());
                    microphones.back()->file = file;
                    return std::make_unique<FakePhraseMicrophone>(microphones.back(), main);
                },
            .overlayPanel = std::move(panel),
            .desktop = {.screens = [] { return std::vector<OverlayScreen>{{{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1050}}}}; },
                        .pointer = [] { return kit::Point{100, 100}; }},
            .openAccessibilitySettings = [this] { ++settingsOpened; },
            .log = log,
        });
    }
    void makeEnabled() {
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
        until([&] { return controller->phase().get() == DictationPhase::listening(); });
    }
    // A press held and released, its phrase with the recognizer.
    void speak(double seconds = 1) {
        listen();
        main.advance(seconds);
        keyUp();
        main.drain();
        ASSERT_EQ(recognizer->pending.size(), 1u);
    }
    std::vector<std::string> sounds_played() const {
        std::vector<std::string> played;
        for (const std::string& call : cues.calls()) {
            if (call.starts_with("play ")) played.push_back(call.substr(5));
        }
        return played;
    }
    std::string noticeText() const {
        const DictationPhase& phase = controller->phase().get();
        return phase.is(DictationPhase::Case::notice) ? phase.text : "";
    }

    fs::path temporary = dir / "run" / "Tovira";
    FakeKeyEvents keys;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    FakeSoundPlayer cues{{"dictation-start", "dictation-done"}};
    SoundCuePlayer dictationSounds{defaults, cues};
    DictationStore journal{dir / "Dictations", Logger(log, "dictation")};
    std::unique_ptr<testing::SpeechModels> speech;
    std::vector<std::shared_ptr<ScriptedMicrophone>> microphones;
    FakeRecognizer* recognizer = nullptr;
    FakeOverlayPanel* overlay = nullptr;
    int settingsOpened = 0;
    std::unique_ptr<DictationController> controller;
};

TEST_F(DictationControllerTest, ReadsItsSettingsOnceAndSavesEveryAssignment) {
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
        controller->setKey(c.key);
        keys.flags(c.code, c.flags);
        EXPECT_EQ(controller->hasPress(), c.begins) << c.flags;
        keys.flags(c.code, 0);
        main.advance(1);
        EXPECT_FALSE(controller->hasPress());
    }
}

TEST_F(DictationControllerTest, AnotherModifierAKeyOrAClickCancelsThePressButOurOwnKeysDoNot) {
    makeEnabled();
    const std::function<void()> interruptions[] = {
        [&] { keys.flags(KeyEvent::leftShiftKey, rightCtrl | KeyEvent::shift); },
        [&] { keys.deliver({.type = KeyEvent::Type::keyDown, .keyCode = KeyEvent::otherKey, .modifierFlags = rightCtrl}); },
        [&] { keys.deliver({.type = KeyEvent::Type::mouseDown, .modifierFlags = rightCtrl}); },
    };
    for (const auto& interrupt : interruptions) {
        listen();
        keys.deliver({.type = KeyEvent::Type::keyDown, .modifierFlags = rightCtrl, .synthetic = true});
        keys.deliver({.type = KeyEvent::Type::flagsChanged, .keyCode = KeyEvent::rightCommandKey, .synthetic = true});
        EXPECT_TRUE(controller->hasPress());

        interrupt();
        EXPECT_FALSE(controller->hasPress());
        EXPECT_EQ(controller->phase().get(), DictationPhase::idle());
        EXPECT_FALSE(overlay->visible);
        main.drain();
        EXPECT_EQ(microphones.back()->stops, 1);
        EXPECT_FALSE(fs::exists(microphones.back()->file));
        keys.flags(KeyEvent::rightCommandKey, 0);
    }
    EXPECT_TRUE(recognizer->recognized.empty());
    EXPECT_EQ(recognizer->unloads, 0);
}

TEST_F(DictationControllerTest, ATapShorterThanTheShowDelayLeavesNoTrace) {
    makeEnabled();
    keyDown();
    ASSERT_EQ(microphones.size(), 1u);
    EXPECT_EQ(microphones[0]->file.parent_path(), temporary);
    EXPECT_TRUE(microphones[0]->file.filename().string().starts_with("Tovira-dictation-"));
    EXPECT_EQ(keys.monitorCount(KeyEvents::Mask::keyAndMouseDown), 1u);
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
    const std::string trust = "Дозвольте Tovira «Доступність»: Налаштування Tovira → Диктовка.";
    const std::string meeting = "Йде запис зустрічі, мікрофон зайнятий. Диктовка запрацює, щойно він закінчиться.";
    const std::string microphone = "Tovira не має доступу до мікрофона: дозвольте його в налаштуваннях системи.";
    using S = RecordingPermissions::Status;
    EXPECT_EQ(controller->blockedReason(false, S::denied), trust);
    EXPECT_EQ(controller->blockedReason(true, S::denied), microphone);
    EXPECT_EQ(controller->blockedReason(true, S::allowed), std::nullopt);
    EXPECT_EQ(controller->blockedReason(true, S::notAsked), std::nullopt);

    // Held long enough, a refusal shows as a notice; nothing records.
    controller.reset();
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
    EXPECT_EQ(controller->blockedReason(true, S::denied), meeting);
    EXPECT_EQ(controller->blockedReason(false, S::denied), trust);
    until([&] { return !recorder->isStarting().get(); });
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
    main.advance(0.3);
    EXPECT_EQ(noticeText(), "Дозвольте мікрофон, тоді утримайте клавішу ще раз.");
    until([&] { return permissions.microphone().get() == RecordingPermissions::Status::allowed; });
    EXPECT_EQ(system.microphoneRequests, 1);
    keyUp();
    EXPECT_TRUE(microphones.empty());

    keyDown();
    EXPECT_EQ(microphones.size(), 1u);
    EXPECT_EQ(recognizer->preloads, 1);
}

TEST_F(DictationControllerTest, NoticesClearAfterOneAndAHalfOrFourSecondsByLength) {
    makeEnabled();
    // "Не вдалося розпізнати: " is 23 characters long.
    const struct {
        std::string failure;
        double shown;
    } cases[] = {{"ффффффффффф", 1.5}, {"фффффффффффф", 4}};
    for (const auto& c : cases) {
        speak();
        recognizer->fail(std::make_exception_ptr(std::runtime_error(c.failure)));
        main.drain();
        ASSERT_EQ(noticeText(), "Не вдалося розпізнати: " + c.failure);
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
    const FocusedText focus{.field = kit::Rect{{100, 100}, {400, 30}}, .caret = kit::Rect{{300, 105}, {2, 20}}};
    EXPECT_EQ(overlay->origins.back(), overlayPlacement(focus, screens, {100, 100}).origin);

    microphones[0]->meter = {.level = 0.5f, .lastBuffer = clock.hostTime()};
    main.advance(0.05);
    EXPECT_FLOAT_EQ(controller->level().get(), 0.5f);
    // No buffer for 0.3 s: the meter counts as silent, and the level falls
    // by 0.08 a pass.
    main.advance(0.3);
    const float falling = controller->level().get();
    EXPECT_LT(falling, 0.5f);
    main.advance(0.05);
    EXPECT_NEAR(controller->level().get(), falling - 0.08f, 1e-6);
    main.advance(1);
    EXPECT_EQ(controller->level().get(), 0);
}

TEST_F(DictationControllerTest, ARecognizedPhraseIsPastedIntoTheApplicationInFrontAndJournaled) {
    makeEnabled();
    pasteboard.replaceByOthers({PasteboardItem{{{std::string(Pasteboard::plainTextType), "мій буфер"}}}});
    speak(2);
    EXPECT_EQ(controller->phase().get(), DictationPhase::recognizing());
    EXPECT_EQ(sounds_played(), (std::vector<std::string>{"dictation-start", "dictation-done"}));
    EXPECT_FALSE(controller->isModelLoaded().get());
    EXPECT_EQ(microphones[0]->stops, 1);
    EXPECT_EQ(recognizer->recognized.at(0), microphones[0]->file);

    recognizer->answer("  Привіт, світе\n");
    main.drain();
    EXPECT_EQ(pasteboard.text(), "Привіт, світе");
    EXPECT_EQ(keys.pastes, std::vector<bool>{false});
    ASSERT_EQ(journal.dictations()->size(), 1u);
    const Dictation& entry = journal.dictations()->front();
    EXPECT_EQ(entry.text, "Привіт, світе");
    EXPECT_EQ(entry.appName, "Текстовий редактор");
    EXPECT_EQ(entry.bundleID, "org.gnome.TextEditor");
    EXPECT_NEAR(entry.duration, 2.3, 1e-6);
    EXPECT_TRUE(entry.inserted);
    EXPECT_EQ(controller->phase().get(), DictationPhase::idle());
    EXPECT_TRUE(controller->isModelLoaded().get());
    EXPECT_FALSE(overlay->visible);
    EXPECT_FALSE(fs::exists(microphones[0]->file));

    // The user's clipboard comes back.
    main.advance(1);
    EXPECT_EQ(pasteboard.text(), "мій буфер");
}

TEST_F(DictationControllerTest, ALetterBeforeTheCaretPutsASpaceBeforeTheTextButNotInTheJournal) {
    accessibility.setFocused(FocusedElement{.textBeforeCaret = "слово"});
    makeEnabled();
    speak();
    recognizer->answer("далі");
    main.drain();
    EXPECT_EQ(pasteboard.text(), " далі");
    EXPECT_EQ(journal.dictations()->front().text, "далі");
}

TEST_F(DictationControllerTest, AnotherApplicationInFrontAfterRecognitionGetsNothingAndTheJournalSaysSo) {
    makeEnabled();
    speak();
    workspace.front = terminal;
    recognizer->answer("секретний план");
    main.drain();
    EXPECT_EQ(pasteboard.text(), std::nullopt);
    EXPECT_TRUE(keys.pastes.empty());
    EXPECT_TRUE(keys.typed.empty());
    ASSERT_EQ(journal.dictations()->size(), 1u);
    const Dictation& entry = journal.dictations()->front();
    EXPECT_EQ(entry.text, "секретний план");
    EXPECT_FALSE(entry.inserted);
    EXPECT_EQ(entry.appName, "Текстовий редактор");
    EXPECT_EQ(noticeText(), "Текст не вставлено: на екрані вже інший застосунок. Він є в журналі диктовок.");
    EXPECT_FALSE(fs::exists(microphones[0]->file));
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
        main.advance(5);
    }
    EXPECT_TRUE(log->contains("Dictation failed: " + LocalAIError::notPrepared().description()));

    // A microphone that never started is not recognized at all.
    listen();
    microphones.back()->started = false;
    keyUp();
    main.drain();
    EXPECT_EQ(noticeText(), "Мікрофон не ввімкнувся. Перевірте його в налаштуваннях звуку.");
    EXPECT_EQ(recognizer->recognized.size(), 2u);
    EXPECT_FALSE(fs::exists(microphones.back()->file));
    EXPECT_TRUE(journal.dictations()->empty());
}

TEST_F(DictationControllerTest, TheTextWaitsForHeldModifiersAtMostTwentyTimesFiftyMilliseconds) {
    makeEnabled();
    speak();
    keys.modifiers = KeyEvent::shift;
    recognizer->answer("раз");
    main.advance(0.5);
    EXPECT_TRUE(keys.pastes.empty());
    keys.modifiers = 0;
    main.advance(0.05);
    EXPECT_EQ(keys.pastes.size(), 1u);
    main.advance(2);

    speak();
    keys.modifiers = KeyEvent::shift;
    recognizer->answer("два");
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
    main.advance(0.05);
    EXPECT_EQ(controller->phase().get(), DictationPhase::recognizing());
    recognizer->answer("раз");
    main.drain();

    listen();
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
    EXPECT_EQ(microphones.size(), 1u);
}

TEST_F(DictationControllerTest, SwitchingOffUnloadsTheModelAtOnceOrAfterThePhraseBeingRecognized) {
    makeEnabled();
    recognizer->loaded = true;
    controller->setEnabled(false);
    EXPECT_EQ(recognizer->unloads, 1);
    EXPECT_FALSE(recognizer->loaded);

    controller->setEnabled(true);
    speak();
    controller->setEnabled(false);
    EXPECT_EQ(recognizer->unloads, 1);
    recognizer->answer("ще");
    main.drain();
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
    EXPECT_EQ(settingsOpened, 1);
    main.advance(3);
    EXPECT_FALSE(controller->isTrusted().get());

    keys.trusted = true;
    main.advance(1);
    EXPECT_TRUE(controller->isTrusted().get());
    EXPECT_EQ(keys.monitorCount(KeyEvents::Mask::flagsChanged), 1u);
    EXPECT_TRUE(log->contains("Accessibility allowed"));

    // Activation re-reads it too.
    keys.trusted = false;
    becameActive.emit();
    EXPECT_FALSE(controller->isTrusted().get());
}

}  // namespace
}  // namespace tovira
