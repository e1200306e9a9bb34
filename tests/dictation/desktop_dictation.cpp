/*
 * Puts dictation together from the real parts of a Linux desktop for tests, and implements the
 * clock that can stop its main queue's timers. The constructor prepares the folder and
 * permissions, then makes the call recorder, then the controller, which holds references to the
 * recorder and to the other members. Microphones and the overlay are not made here but by
 * functions the controller is given. Audio capture runs on the system clock and the queue on the
 * holdable one, so holding the timers does not disturb a recording.
 */
#include "dictation/desktop_dictation.h"

#include <QCursor>

#include <unistd.h>

#include "base/environment.h"
#include "build_settings.h"
#include "calls/linux_app_identity.h"
#include "dictation/dictation_recognizer.h"
#include "dictation/phrase_microphone.h"
#include "models/model_purpose.h"
#include "ui/dictation/dictation_overlay.h"
#include "ui/qt/dictation_panel_window.h"
#include "ui/qt/qt_fixture.h"
#include "ui/qt/screens.h"

namespace tovira::testing {
namespace {

// As the application names the programs of the desktop.
std::string identify(const LinuxWorkspace::Program& program) {
    return runningLinuxAppIdentity(program.executable, program.desktopEntryID, program.flatpakID);
}

std::optional<std::string> display() { return processEnvironment()("DISPLAY"); }

}  // namespace

// While held, the reading stays at the moment the hold began; otherwise it follows the real clock,
// less all the time spent held. If the real clock reads 100 at the hold and 130 at the release,
// this one reads 100 throughout, and 105 when the real one reaches 135. heldSince_ is a real time,
// so earlier holds are subtracted in both cases.
std::uint64_t HoldableClock::hostTime() const {
    const std::lock_guard lock(mutex_);
    return (heldSince_ ? *heldSince_ : real_.hostTime()) - heldFor_;
}

void HoldableClock::hold(bool held) {
    const std::lock_guard lock(mutex_);
    // A second hold while held keeps the first start; moving it would make the stopped time jump
    // forward. Holds don't nest, so one release ends them.
    if (held && !heldSince_) heldSince_ = real_.hostTime();
    if (!held && heldSince_) {
        // Added before the start is cleared, because it is worked out from it. The clock then goes
        // on from the very value it was held at, without a jump.
        heldFor_ += real_.hostTime() - *heldSince_;
        heldSince_.reset();
    }
}

// Members are set up in the order the class declares them, not the order of this list. The log,
// the clocks and the main queue come first there because the others are handed them.
DesktopDictation::DesktopDictation(const std::filesystem::path& home, SpeechToolkit& toolkit)
    : temporary_(home / "run" / "Tovira"),
      display_(display()),
      entries_(processEnvironment()),
      workspace_(display_, processes_, entries_, identify, "uk_UA"),
      accessibility_(display_),
      keys_(display(), main_, Logger(log_, "dictation")),
      system_(processEnvironment(), Logger(log_, "recording")),
      permissions_(system_, becameActive_),
      hardware_(processes_, Logger(log_, "audio")),
      soundPlayer_(std::filesystem::path(buildSettings::resourceDirectory) / "sounds", Logger(log_, "sounds")),
      meetings_(home / "Meetings", files_),
      models_(home, main_),
      journal_(home / "Dictations", Logger(log_, "dictation")),
      resources_(main_, qt::testing::symbolFolder(), Logger(log_, "interface")) {
    std::filesystem::create_directories(temporary_);
    // Replaces the folder's permissions, so that only its owner can read, write or enter it,
    // whatever the process's file mode mask left.
    std::filesystem::permissions(temporary_, std::filesystem::perms::owner_all);
    // Done before the recorder and the controller are made, as both are handed these permissions.
    permissions_.refresh();
    // Has to exist before the controller, which takes it by reference. Its enqueue function does
    // nothing, so no meeting is passed on for further work.
    recorder_ = std::make_unique<CallRecorder>(CallRecorder::Services{
        .store = meetings_,
        .enqueue = [](const Uuid&) {},
        .permissions = permissions_,
        .capture = {hardware_, files_, converter_, clock_, Logger(log_, "recording")},
        .processes = AudioProcessList(hardware_, ::getpid()),
        .sounds = sounds_,
        .sleep = sleep_,
        .main = main_,
        .calendar = calendar_,
        .log = log_,
    });
    // Set before the controller is made from the same defaults, so that dictation is already
    // switched on for it.
    defaults_.set(DictationController::enabledKey, Json(true));
    controller_ = std::make_unique<DictationController>(DictationController::Services{
        .store = journal_,
        .models = models_.manager(),
        .recorder = *recorder_,
        .permissions = permissions_,
        .defaults = defaults_,
        .main = main_,
        .keys = keys_,
        .pasteboard = pasteboard_,
        .workspace = workspace_,
        .accessibility = accessibility_,
        .sounds = sounds_,
        .becameActive = becameActive_,
        .temporary = temporary_,
        .recognizer = std::make_unique<DictationRecognizer>(models_.manager(), main_,
                                                            SpeechEngine::Layers{toolkit, files_, converter_}),
        .makeMicrophone =
            [this](const std::filesystem::path& file) {
                // Each call makes a new microphone for the file it is given. The function captures
                // this, as does the one for the overlay, so the object must stay where it was
                // built.
                return std::make_unique<RecordingPhraseMicrophone>(
                    CaptureServices{hardware_, files_, converter_, clock_, Logger(log_, "dictation")}, main_, file);
            },
        .makeOverlay =
            [this](const DictationController& controller) {
                auto window = std::make_unique<qt::DictationPanelWindow>(windows_);
                // Taken before the window is moved into the overlay, which owns it from then on.
                // The pointer is null until an overlay is made, and it must not be used once that
                // overlay has let the window go.
                overlayWindow_ = window.get();
                return std::make_unique<DictationOverlay>(
                    std::move(window), controller,
                    DictationOverlay::Desktop{.screens =
                                                  [] {
                                                      // Read afresh on every call, so a change of screens
                                                      // is seen the next time the overlay asks.
                                                      std::vector<OverlayScreen> screens;
                                                      for (const qt::ScreenArea& area : qt::screenAreas()) {
                                                          screens.push_back({area.frame, area.visibleFrame});
                                                      }
                                                      return screens;
                                                  },
                                              .pointer =
                                                  [] {
                                                      // Qt gives whole numbers in global screen
                                                      // coordinates; the overlay's geometry takes doubles.
                                                      const QPoint pointer = QCursor::pos();
                                                      return kit::Point{double(pointer.x()), double(pointer.y())};
                                                  }});
            },
        .log = log_,
    });
}

// Members are destroyed in reverse order of declaration, so the controller, declared last, goes
// first, while the recorder, models and windows it refers to still exist.
DesktopDictation::~DesktopDictation() = default;

// False as well when no package is chosen for speech; the state is asked for only when there is
// one. Nothing is remembered between calls, so a test can repeat the question until the model is
// ready.
bool DesktopDictation::speechModelReady() {
    const std::optional<ModelPackage> speech = models_.manager().package(ModelPurpose::speech);
    return speech && models_.manager().state(*speech).is(ModelReadiness::Case::ready);
}

}  // namespace tovira::testing
