// Dictation end to end on a desktop of the test's own: a private X server
// with a window manager and a message bus, the private sound server,
// editor windows of the test's own (programs/text_field_window) in
// processes of their own, and dictation put together as the application
// does over the real layers, with only the speech toolkit scripted. The
// right Control key goes down and up through XTest exactly as a keyboard
// sends it, while a tone plays into the virtual microphone; the toolkit
// hears the phrase only in a recording with sound in it.
//
// The desktop is started by this process; dictation and its Qt event loop
// run in a child process of this test program on that desktop (one process
// holds one Qt platform). Every wait is for a state, with a budget that
// holds on a busy two-core machine.

#include <gtest/gtest.h>

#include "ui/qt/qt_keywords.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "dictation/desktop_dictation.h"
#include "dictation/text_field_window.h"
#include "platform/fake/scripted_speech_toolkit.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/sound_server_tools.h"
#include "platform/linux/timed_playback.h"
#include "platform/linux/x_key_receiver.h"
#include "support/child_process.h"
#include "support/private_desktop.h"
#include "support/temp_dir.h"
#include "ui/qt/qt_fixture.h"
#include "ui/style/palette.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::ClipboardRead;
using testing::TextFieldWindow;

const std::string phrase = "Привіт, світе";
const std::string usersCopy = "Текст, скопійований користувачем";

class DictationOnDesktopSoundServerTest : public testing::SoundServerTest {};

TEST_F(DictationOnDesktopSoundServerTest, TheHeldKeyDictatesIntoTheWindowInFront) {
    const testing::PrivateDesktop desktop({.bus = true});
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    // A suite before may have left the server on its second microphone.
    ASSERT_TRUE(testing::setDefaultSource(microphone));
    const auto child = desktop.runThisProgram("DictationOnDesktopChild.*", 270);
    EXPECT_TRUE(child.passed(4)) << child.output;
}

// What the scripted toolkit was given, and whether its answers are held
// back. Shared with the engine's thread, which the toolkit answers on.
struct Hearing {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    // The recognizer fails instead of answering.
    bool fails = false;
    int begun = 0;
    float loudest = 0;

    void hold(bool holding) {
        {
            std::lock_guard lock(mutex);
            held = holding;
        }
        released.notify_all();
    }
    int recognitionsBegun() {
        std::lock_guard lock(mutex);
        return begun;
    }
    float loudestSample() {
        std::lock_guard lock(mutex);
        return loudest;
    }
};

// The child's side, on the desktop and the sound server of
// DictationOnDesktopSoundServerTest.
class DictationOnDesktopChild : public testing::SoundServerTest {
protected:
    // The window manager, the sound server and the other programs answer in
    // their own time.
    static constexpr int budget = 60'000;

    void SetUp() override {
        if (!testing::PrivateDesktop::inChild()) {
            GTEST_SKIP() << "runs inside DictationOnDesktopSoundServerTest's own desktop";
        }
        SoundServerTest::SetUp();
        if (IsSkipped()) return;
        const char* display = std::getenv("DISPLAY");
        ASSERT_NE(display, nullptr);
        qt::testing::application();
        toolkit.respond([hearing = hearing](std::span<const float> samples) {
            float loudest = 0;
            for (const float sample : samples) loudest = std::max(loudest, std::abs(sample));
            std::unique_lock lock(hearing->mutex);
            ++hearing->begun;
            hearing->loudest = loudest;
            hearing->released.wait_for(lock, std::chrono::seconds(120), [&] { return !hearing->held; });
            if (hearing->fails) throw std::runtime_error("модель не відповіла");
            // A silent phrase file: the microphone was not heard.
            if (loudest < 0.1f) return std::vector<TimedWord>{};
            return std::vector<TimedWord>{{"Привіт,", 0.2, 0.6}, {"світе", 0.7, 1.1}};
        });
        dictation = std::make_unique<testing::DesktopDictation>(home.path(), toolkit);
        keyboard.emplace(display);
        ASSERT_TRUE(controller().isTrusted().get()) << "the X server refused XInput2 or XTest";
        ASSERT_TRUE(controller().isEnabled().get());
        ASSERT_TRUE(dictation->speechModelReady());
        watchingPhase = controller().phase().observe([this](const DictationPhase& phase) {
            if (phase.is(DictationPhase::Case::notice)) notices.push_back(phase.text);
        });
    }

    void TearDown() override {
        // A recognition held back would keep the controller from going, and
        // a key left down by a failed test would hold the next one.
        hearing->hold(false);
        if (keyHeld) keyboard->up("Control_R");
        watchingPhase.disconnect();
        dictation.reset();
    }

    DictationController& controller() { return dictation->controller(); }
    static bool waitFor(const std::function<bool()>& done) { return qt::testing::waitUntil(done, budget); }
    std::string lastNotice() const { return notices.empty() ? "none" : notices.back(); }

    // A new editor window, shown, and holding the copy asked for.
    TextFieldWindow& openField(TextFieldWindow::Options options) {
        const bool copies = options.clipboard.has_value();
        fields.push_back(std::make_unique<TextFieldWindow>(home.path(), std::move(options)));
        TextFieldWindow& field = *fields.back();
        EXPECT_TRUE(waitFor([&] { return field.window() && (!copies || field.ownsClipboard()); })) << field.output();
        return field;
    }

    // The window manager makes `field` the active window, as a task bar
    // asks it to.
    void activate(TextFieldWindow& field) {
        ASSERT_TRUE(field.window()) << field.output();
        ASSERT_TRUE(testing::runForOutput({"xdotool", "windowactivate", std::to_string(*field.window())}));
        ASSERT_TRUE(waitFor([&] {
            const auto front = dictation->workspace().frontApplication();
            return front && front->pid == field.pid();
        })) << "the window manager did not activate " << field.output();
    }

    // Holds the dictation key while a tone plays into the microphone, and
    // lets go once the microphone has heard the tone begin and end.
    void speak() {
        bool heard = false, over = false;
        const Connection metering = controller().level().observe([&](const float& level) {
            if (level > 0.5f) heard = true;
            if (heard && level < 0.2f) over = true;
        });
        keyboard->down("Control_R");
        keyHeld = true;
        ASSERT_TRUE(waitFor([&] { return controller().phase().get() == DictationPhase::listening(); }))
            << "the press did not start listening; last notice: " << lastNotice();
        {
            // A long lead rides out a starved machine; only what is heard counts.
            testing::TimedPlayback voice(microphoneFeed, std::nullopt, 0.2);
            const SystemClock clock;
            voice.play(testing::TimedPlayback::tone(1.5, 0.5f), clock.hostTime() + 500'000'000);
            ASSERT_TRUE(waitFor([&] { return over; })) << "the microphone did not hear the tone (heard: " << heard << ")";
        }
        keyboard->up("Control_R");
        keyHeld = false;
    }

    // The journal as a fresh load of its folder finds it.
    std::vector<Dictation> storedJournal() const {
        const DictationStore stored(home / "Dictations", Logger(nullptr, "dictation"));
        return stored.dictations().get();
    }

    std::vector<fs::path> phraseFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dictation->temporary())) files.push_back(entry.path());
        return files;
    }

    // The clipboard as another application reads it, while this one
    // serves the read when it owns the clipboard.
    ClipboardRead readClipboard() {
        ClipboardRead read(home.path());
        EXPECT_TRUE(waitFor([&] { return read.isDone(); }));
        return read;
    }

    // What the X server shows where the pill's window is; none while it is
    // hidden.
    std::optional<QImage> overlayShot() const {
        QCoreApplication::processEvents();
        const qt::DictationPanelWindow* window = dictation->overlayWindow();
        if (!window || !window->isVisible()) return std::nullopt;
        const kit::Rect frame = const_cast<qt::DictationPanelWindow*>(window)->panel().frame();
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        QImage shot = screen->grabWindow(0, int(frame.minX()), int(frame.minY()), int(frame.width()),
                                         int(frame.height()))
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
        if (shot.isNull()) return std::nullopt;
        return shot;
    }
    // The rows of `image` that hold the accent colour (the level bars, the
    // notice's mark): a rough height of what is drawn in it.
    static int accentRows(const QImage& image) {
        const kit::Rgba rgba = Palette::accent.resolved(kit::ColorScheme::dark);
        const QColor accent = QColor::fromRgbF(float(rgba.red), float(rgba.green), float(rgba.blue));
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel(image.pixel(x, y));
                if (std::abs(pixel.red() - accent.red()) < 40 && std::abs(pixel.green() - accent.green()) < 40 &&
                    std::abs(pixel.blue() - accent.blue()) < 40) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    }
    static void save(const QImage& image, const std::string& name) {
        const fs::path folder = TOVIRA_SCREENSHOTS;
        fs::create_directories(folder);
        EXPECT_TRUE(image.save(QString::fromStdString((folder / (name + ".png")).string())));
    }

    testing::TempDir home;
    std::shared_ptr<Hearing> hearing = std::make_shared<Hearing>();
    ScriptedSpeechToolkit toolkit;
    std::unique_ptr<testing::DesktopDictation> dictation;
    std::optional<testing::XKeyboard> keyboard;
    bool keyHeld = false;
    std::vector<std::unique_ptr<TextFieldWindow>> fields;
    std::vector<std::string> notices;
    Connection watchingPhase;
};

TEST_F(DictationOnDesktopChild, ThePhraseIsPastedIntoTheFieldAndTheUsersClipboardComesBack) {
    TextFieldWindow& field = openField({.title = "Редактор", .clipboard = usersCopy});
    ASSERT_NO_FATAL_FAILURE(activate(field));
    const auto front = dictation->workspace().frontApplication();
    ASSERT_TRUE(front);

    ASSERT_NO_FATAL_FAILURE(speak());
    ASSERT_TRUE(waitFor([&] { return !field.texts().empty(); }))
        << "nothing was typed; last notice: " << lastNotice() << "; loudest sample heard: " << hearing->loudestSample();
    // The paste puts the whole phrase in at once, and the user's copy never:
    // the clipboard went back only after the field had read it.
    EXPECT_EQ(field.texts(), std::vector<std::string>{phrase}) << field.output();

    ASSERT_TRUE(waitFor([&] { return !storedJournal().empty(); }));
    const std::vector<Dictation> journal = storedJournal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].text, phrase);
    EXPECT_TRUE(journal[0].inserted);
    EXPECT_EQ(journal[0].bundleID, front->identifier);
    // From the press to the release: listening began 0.3 s after the press,
    // and the tone was heard 0.5 s after that at the earliest.
    EXPECT_GE(journal[0].duration, 0.8);

    ASSERT_TRUE(waitFor([&] { return !controller().inserter().restorePending(); }));
    const auto clipboard = readClipboard();
    EXPECT_EQ(clipboard.text(), usersCopy);
    EXPECT_FALSE(clipboard.concealed());
    EXPECT_TRUE(phraseFiles().empty());
    EXPECT_EQ(hearing->recognitionsBegun(), 1);
}

TEST_F(DictationOnDesktopChild, AnotherWindowBroughtToTheFrontDuringRecognitionGetsTheText) {
    TextFieldWindow& spokenTo = openField({.title = "Редактор", .clipboard = usersCopy});
    TextFieldWindow& other = openField({.title = "Інше вікно"});
    ASSERT_NO_FATAL_FAILURE(activate(spokenTo));

    hearing->hold(true);
    ASSERT_NO_FATAL_FAILURE(speak());
    ASSERT_TRUE(waitFor([&] { return hearing->recognitionsBegun() == 1; }))
        << "the phrase did not reach the recognizer; last notice: " << lastNotice();
    ASSERT_NO_FATAL_FAILURE(activate(other));
    const auto front = dictation->workspace().frontApplication();
    ASSERT_TRUE(front);
    hearing->hold(false);

    // The text lands where the user is now, and the journal names it.
    ASSERT_TRUE(waitFor([&] { return !other.texts().empty(); }))
        << "nothing was pasted; last notice: " << lastNotice() << "; " << other.output();
    EXPECT_EQ(other.texts(), std::vector<std::string>{phrase}) << other.output();
    EXPECT_TRUE(spokenTo.texts().empty()) << spokenTo.output();
    ASSERT_TRUE(waitFor([&] { return !storedJournal().empty(); })) << "no journal entry; last notice: " << lastNotice();
    const std::vector<Dictation> journal = storedJournal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].text, phrase);
    EXPECT_EQ(journal[0].bundleID, front->identifier);
    EXPECT_EQ(journal[0].appName, front->localizedName);
    ASSERT_TRUE(waitFor([&] { return !controller().inserter().restorePending(); }));
    EXPECT_EQ(readClipboard().text(), usersCopy);
    EXPECT_TRUE(phraseFiles().empty());
}

// The pill as the X server shows it, in the build folder for a person to
// look at: listening in silence, listening to a loud tone, recognizing, and
// the failure's notice. Each shows other pixels than the one before, and the
// tone raises the level bars.
TEST_F(DictationOnDesktopChild, ThePillOnScreenFollowsTheLevelTheRecognitionAndTheFailure) {
    TextFieldWindow& field = openField({.title = "Редактор"});
    ASSERT_NO_FATAL_FAILURE(activate(field));
    hearing->hold(true);
    hearing->fails = true;

    keyboard->down("Control_R");
    keyHeld = true;
    ASSERT_TRUE(waitFor([&] { return controller().phase().get() == DictationPhase::listening(); }))
        << "the press did not start listening; last notice: " << lastNotice();
    std::optional<QImage> silent;
    ASSERT_TRUE(waitFor([&] {
        silent = overlayShot();
        return silent && accentRows(*silent) > 0;
    })) << "the pill did not show";
    save(*silent, "overlay-listening-silent");

    std::optional<QImage> loud;
    {
        testing::TimedPlayback voice(microphoneFeed, std::nullopt, 0.2);
        const SystemClock clock;
        // Longer than a starved machine takes to show it: the key-up ends it.
        voice.play(testing::TimedPlayback::tone(30, 0.5f), clock.hostTime() + 200'000'000);
        // The bars stand taller than in silence while the tone is heard.
        float loudest = 0;
        ASSERT_TRUE(waitFor([&] {
            loudest = std::max(loudest, controller().level().get());
            if (controller().level().get() < 0.5f) return false;
            loud = overlayShot();
            return loud && accentRows(*loud) >= accentRows(*silent) + 6;
        })) << "the level bars did not rise (the level reached " << loudest << ")";
        save(*loud, "overlay-listening-loud");
        keyboard->up("Control_R");
        keyHeld = false;
    }

    ASSERT_TRUE(waitFor([&] { return hearing->recognitionsBegun() == 1; })) << "last notice: " << lastNotice();
    std::optional<QImage> recognizing;
    ASSERT_TRUE(waitFor([&] {
        recognizing = overlayShot();
        return recognizing && accentRows(*recognizing) == 0;
    })) << "the pill kept the level bars while recognizing";
    save(*recognizing, "overlay-recognizing");

    // The notice takes itself away after a few seconds: its timer waits
    // until it has been seen.
    dictation->holdTimers(true);
    hearing->hold(false);
    ASSERT_TRUE(waitFor([&] { return controller().phase()->is(DictationPhase::Case::notice); }));
    EXPECT_TRUE(lastNotice().starts_with("Не вдалося розпізнати: ")) << lastNotice();
    std::optional<QImage> failure;
    const bool drawn = waitFor([&] {
        failure = overlayShot();
        // The notice's mark is drawn in the accent colour; the spinner is not.
        return failure && accentRows(*failure) > 0 && *failure != *recognizing;
    });
    // What the screen showed last, also when it was not the notice.
    if (failure) save(*failure, "overlay-failure");
    ASSERT_TRUE(drawn) << "the notice was never drawn" << (failure ? "" : "; the pill was hidden");
    dictation->holdTimers(false);

    EXPECT_NE(*loud, *silent);
    EXPECT_NE(*recognizing, *loud);
    EXPECT_NE(*failure, *recognizing);
    // The notice clears itself, and the pill goes with it.
    ASSERT_TRUE(waitFor([&] { return !dictation->overlayWindow()->isVisible(); }));
    EXPECT_TRUE(field.texts().empty()) << field.output();
    EXPECT_TRUE(storedJournal().empty());
}

TEST_F(DictationOnDesktopChild, OverAConcealedClipboardEntryThePhraseIsTypedAndTheEntryStays) {
    const std::string password = "пароль-Ї9";
    TextFieldWindow& field = openField({.title = "Редактор", .clipboard = password, .concealed = true});
    ASSERT_NO_FATAL_FAILURE(activate(field));

    ASSERT_NO_FATAL_FAILURE(speak());
    ASSERT_TRUE(waitFor([&] { return field.text() == phrase; }))
        << "typed: " << field.text() << "; last notice: " << lastNotice();
    // Key by key, the Cyrillic letters through keycodes the layout lacks:
    // every text on the way is a beginning of the phrase.
    for (const std::string& text : field.texts()) EXPECT_TRUE(phrase.starts_with(text)) << field.output();

    ASSERT_TRUE(waitFor([&] { return !storedJournal().empty(); }));
    EXPECT_TRUE(storedJournal()[0].inserted);
    const auto clipboard = readClipboard();
    EXPECT_EQ(clipboard.text(), password);
    EXPECT_TRUE(clipboard.concealed());
    EXPECT_FALSE(controller().inserter().restorePending());
    EXPECT_TRUE(phraseFiles().empty());
}

}  // namespace
}  // namespace tovira
