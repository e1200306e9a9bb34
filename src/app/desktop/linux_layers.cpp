/*
 * Builds the Linux services and hands them to the application as one bundle. The constructor wires
 * them to each other, for instance the network monitor into the downloader and the audio converter
 * into the meeting tracks, while layers() mainly gathers what already stands. The bundle carries
 * pointers into this object and a monitor factory that captures it, so the object must outlive the
 * bundle's users.
 */
#include "app/desktop/linux_layers.h"

#include "base/clock.h"
#include "build_settings.h"
#include "base/environment.h"
#include "calls/linux_app_identity.h"
#include "models/local_model_catalog.h"
#include "models/pinned_catalog.h"
#include "platform/linux/network/curl_downloader_transport.h"
#include "records/app_locale.h"

namespace tovira {

namespace {

// Given to workspace_ as a plain function; it spreads a program's three identifying fields over
// the arguments of the shared lookup.
std::string identify(const LinuxWorkspace::Program& program) {
    return runningLinuxAppIdentity(program.executable, program.desktopEntryID, program.flatpakID);
}

}  // namespace

// Members are made in the order the header declares them, not the order here, so a service must be
// declared before one that uses it while being built. iconTheme_, whose address workspace_ takes,
// is initialized in the header. log is copied, not moved, because later initializers still read
// it.
LinuxLayers::LinuxLayers(const Paths& paths, Defaults& defaults, MainQueue& main, std::shared_ptr<LogSink> log,
                         const Localized& strings, const std::filesystem::path& resources,
                         std::optional<std::string> xDisplay)
    : paths_(paths),
      defaults_(defaults),
      main_(main),
      log_(log),
      strings_(strings),
      network_(Logger(log, "network")),
      downloader_(std::make_unique<CurlDownloaderTransport>(network_), main, defaults,
                  ModelDownloader::defaultStagingRoot(paths)),
      soundPlayer_(resources / "sounds", Logger(log, "sounds")),
      soundCues_(defaults, soundPlayer_),
      tracks_(audioFiles_, converter_, exporter_, Logger(log, "storage")),
      llmRuntime_(modelBackend_),
      permissions_(processEnvironment(), Logger(log, "recording")),
      audioHardware_(processInfo_, Logger(log, "audio")),
      sleep_(main, Logger(log, "recording")),
      calendar_(appCalendar()),
      x11_(xDisplay),
      desktopEntries_(processEnvironment()),
      workspace_(x11_, processInfo_, desktopEntries_, identify, appLocale(), 0.5, &iconTheme_),
      accessibility_(x11_),
      loginItem_(paths.configuration().parent_path(), XdgAutostartLoginItem::runningExecutable()),
      keyEvents_(xDisplay, main, Logger(log, "dictation")) {}

// Summary and capture get the main queue's own clock, so they share its time. updates is passed on
// as the bare pointer it came as.
ToviraApp::Layers LinuxLayers::layers(UpdateFramework* updates) {
    const Clock& clock = main_.clock();
    return ToviraApp::Layers{
        .paths = paths_,
        .defaults = defaults_,
        .main = main_,
        .log = log_,
        .strings = strings_,
        .audioFiles = audioFiles_,
        .audioHardware = audioHardware_,
        .catalog = LocalModelCatalog::shared(),
        .pinned = pinnedCatalog(),
        .hubBaseUrl = buildSettings::hubBaseUrl,
        .downloader = downloader_,
        .digest = digest_,
        .notifications = notifications_,
        .sounds = soundCues_,
        .tracks = tracks_,
        .speech = {speechToolkit_, audioFiles_, converter_},
        .summary = {llmRuntime_, tokenizers_, recognizer_, clock},
        .permissions = permissions_,
        .becameActive = becameActive,
        .capture = {audioHardware_, audioFiles_, converter_, clock, Logger(log_, "recording")},
        .processes = AudioProcessList(audioHardware_, processInfo_.currentProcessID()),
        .sleep = sleep_,
        .calendar = calendar_,
        .workspace = workspace_,
        .accessibility = accessibility_,
        .makeMonitor =
            [this](AudioProcessMonitor::Changed changed) {
                // Each call makes a new monitor, owned by the caller, over the shared hardware and
                // process info.
                return std::make_unique<AudioProcessMonitor>(audioHardware_, processInfo_, main_, std::move(changed));
            },
        .locale = appLocale(),
        .updates = updates,
        .supportAddress = TOVIRA_SUPPORT_ADDRESS,
        .network = &network_,
        .loginItem = &loginItem_,
        .soundPlayer = &soundPlayer_,
        .keyEvents = &keyEvents_,
    };
}

}  // namespace tovira
