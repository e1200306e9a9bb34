#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/recording_permissions.h"
#include "audio/sound_cue_player.h"
#include "base/calendar.h"
#include "base/clock.h"
#include "base/defaults.h"
#include "base/log.h"
#include "base/signal.h"
#include "calls/call_recorder.h"
#include "dictation/dictation_controller.h"
#include "dictation/dictation_store.h"
#include "dictation/speech_models.h"
#include "platform/fake/fake_sleep_notifications.h"
#include "platform/linux/audio/media_audio_file.h"
#include "platform/linux/audio/pulse_audio_hardware.h"
#include "platform/linux/audio/pulse_sound_player.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "platform/linux/desktop/desktop_entries.h"
#include "platform/linux/desktop/desktop_permissions.h"
#include "platform/linux/desktop/linux_workspace.h"
#include "platform/linux/desktop/proc_process_info.h"
#include "platform/linux/desktop/x11_accessibility.h"
#include "platform/linux/desktop/x11_display.h"
#include "platform/linux/desktop/x11_key_events.h"
#include "platform/speech_toolkit.h"
#include "records/meeting_store.h"
#include "ui/qt/appearance.h"
#include "ui/qt/dictation_panel_window.h"
#include "ui/qt/host_resources.h"
#include "ui/qt/qt_main_queue.h"
#include "ui/qt/qt_pasteboard.h"
#include "ui/qt/window_host.h"

namespace tovira::testing {

// Dictation as the application puts it together, switched on, over the
// real layers of the desktop named by DISPLAY and the sound server named by
// PULSE_SERVER: the X server's keys (XInput2 and XTest), Qt's clipboard, the
// workspace over EWMH, the focus over AT-SPI, the default microphone, the
// speech engine reading the recorded phrase, the overlay's floating window
// and the cue sounds. Only the speech toolkit is the caller's, and the call
// recorder beside it records nothing.
//
// Made on the main thread once the QApplication exists; the Qt event loop
// serves its main queue, on the system clock. Its folders are under `home`.
// The system clock for the main queue, which a test can stop: while it is
// held, no timer of the queue comes due (work posted still runs), so that
// what a timer would take away stays on screen for as long as a busy
// machine needs to look at it. Released, it runs on from where it stopped.
class HoldableClock final : public Clock {
public:
    explicit HoldableClock(const Clock& real) : real_(real) {}

    Date now() const override { return real_.now(); }
    double uptime() const override { return Clock::hostTimeToSeconds(hostTime()); }
    double continuous() const override { return real_.continuous(); }
    std::uint64_t hostTime() const override;
    void hold(bool held);

private:
    const Clock& real_;
    mutable std::mutex mutex_;
    std::optional<std::uint64_t> heldSince_;
    std::uint64_t heldFor_ = 0;
};

class DesktopDictation {
public:
    DesktopDictation(const std::filesystem::path& home, SpeechToolkit& toolkit);
    ~DesktopDictation();
    DesktopDictation(const DesktopDictation&) = delete;
    DesktopDictation& operator=(const DesktopDictation&) = delete;

    DictationController& controller() { return *controller_; }
    const Workspace& workspace() const { return workspace_; }
    const std::filesystem::path& temporary() const { return temporary_; }
    bool speechModelReady();
    // The pill's floating window.
    qt::DictationPanelWindow* overlayWindow() const { return overlayWindow_; }
    // Stops the timers of dictation's main queue while `held`.
    void holdTimers(bool held) { queueClock_.hold(held); }

private:
    std::shared_ptr<LogSink> log_ = std::make_shared<StandardErrorLogSink>();
    SystemClock clock_;
    HoldableClock queueClock_{clock_};
    qt::QtMainQueue main_{queueClock_};
    std::filesystem::path temporary_;

    X11Display display_;
    ProcProcessInfo processes_;
    DesktopEntries entries_;
    LinuxWorkspace workspace_;
    X11Accessibility accessibility_;
    X11KeyEvents keys_;
    qt::QtPasteboard pasteboard_;

    DesktopPermissions system_;
    Signal<> becameActive_;
    RecordingPermissions permissions_;
    PulseAudioHardware hardware_;
    MediaAudioFile files_;
    SoxrAudioConverter converter_;
    Defaults defaults_;
    PulseSoundPlayer soundPlayer_;
    SoundCuePlayer sounds_{defaults_, soundPlayer_};

    MeetingStore meetings_;
    FakeSleepNotifications sleep_;
    Calendar calendar_{"uk_UA", "UTC"};
    std::unique_ptr<CallRecorder> recorder_;
    SpeechModels models_;
    DictationStore journal_;

    qt::HostResources resources_;
    qt::Appearance appearance_;
    qt::WindowHost windows_{resources_, appearance_};
    qt::DictationPanelWindow* overlayWindow_ = nullptr;
    std::unique_ptr<DictationController> controller_;
};

}  // namespace tovira::testing
