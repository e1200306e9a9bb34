#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/tovira_app.h"
#include "audio/meeting_tracks.h"
#include "audio/sound_cue_player.h"
#include "base/calendar.h"
#include "base/defaults.h"
#include "base/localized.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "base/paths.h"
#include "base/signal.h"
#include "llm/bpe_tokenizer.h"
#include "llm/local_llm_runtime.h"
#include "llm/gemma_language_model_backend.h"
#include "mil/parakeet_speech_toolkit.h"
#include "models/model_downloader.h"
#include "platform/linux/audio/ffmpeg_audio_export.h"
#include "platform/linux/audio/media_audio_file.h"
#include "platform/linux/audio/pulse_audio_hardware.h"
#include "platform/linux/audio/pulse_sound_player.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "platform/linux/crypto/openssl_digest.h"
#include "platform/linux/desktop/dbus_notifications.h"
#include "platform/linux/desktop/desktop_entries.h"
#include "platform/linux/desktop/desktop_permissions.h"
#include "platform/linux/desktop/linux_workspace.h"
#include "platform/linux/desktop/logind_sleep_notifications.h"
#include "platform/linux/desktop/proc_process_info.h"
#include "platform/linux/desktop/x11_accessibility.h"
#include "platform/linux/desktop/x11_display.h"
#include "platform/linux/desktop/x11_key_events.h"
#include "platform/linux/language/cld2_language_recognizer.h"
#include "platform/linux/desktop/xdg_autostart_login_item.h"
#include "platform/linux/network/network_manager_network_monitor.h"

namespace tovira {

// The Linux services the application stands on, and the helpers made over
// them, for the whole run.
class LinuxLayers {
public:
    LinuxLayers(const Paths& paths, Defaults& defaults, MainQueue& main, std::shared_ptr<LogSink> log,
                const Localized& strings, const std::filesystem::path& resources,
                std::optional<std::string> xDisplay);
    LinuxLayers(const LinuxLayers&) = delete;
    LinuxLayers& operator=(const LinuxLayers&) = delete;

    // The application's own state came to the front (permissions are read again).
    Signal<> becameActive;

    ToviraApp::Layers layers(UpdateFramework* updates);

private:
    const Paths& paths_;
    Defaults& defaults_;
    MainQueue& main_;
    std::shared_ptr<LogSink> log_;
    const Localized& strings_;

    // Reads the recorded tracks and the compressed ones alike.
    MediaAudioFile audioFiles_;
    // Read by the model downloads (metered connections) and the first run.
    NetworkManagerNetworkMonitor network_;
    OpenSslDigest digest_;
    DbusNotifications notifications_;
    ModelDownloader downloader_;
    PulseSoundPlayer soundPlayer_;
    SoundCuePlayer soundCues_;
    SoxrAudioConverter converter_;
    FfmpegAudioExport exporter_;
    MeetingTracks tracks_;
    ParakeetSpeechToolkit speechToolkit_;
    GemmaLanguageModelBackend modelBackend_;
    LocalLlmRuntime llmRuntime_;
    BpeTokenizerLibrary tokenizers_;
    Cld2LanguageRecognizer recognizer_;
    DesktopPermissions permissions_;
    ProcProcessInfo processInfo_;
    PulseAudioHardware audioHardware_;
    LogindSleepNotifications sleep_;
    Calendar calendar_;
    // The running applications and their window titles, for telling a call.
    X11Display x11_;
    DesktopEntries desktopEntries_;
    IconTheme iconTheme_{processEnvironment()};
    LinuxWorkspace workspace_;
    X11Accessibility accessibility_;
    XdgAutostartLoginItem loginItem_;
    // The dictation key and the typing of its text.
    X11KeyEvents keyEvents_;
};

}  // namespace tovira
