/*
 * Answers permission requests with an immediate yes and turns the two privacy pane URLs into the
 * start of a sound settings program. openSettingsPane() lets soundSettingsCommand() choose the
 * command from the table, by desktop and by what PATH holds, and passes it to startDetached().
 * Nothing is cached: the environment and the folders are looked at again on each call.
 */
#include "platform/linux/desktop/desktop_permissions.h"

#include <array>
#include <string_view>
#include <utility>

#include "platform/linux/desktop/detached_process.h"

namespace tovira {
namespace {

// The order of the rows is the order of preference, and a desktop may have several: on KDE
// "systemsettings" is tried before "systemsettings5".
struct SoundSettings {
    std::string_view desktop;  // as XDG_CURRENT_DESKTOP names it; empty for any desktop
    std::string_view program;
    std::string_view argument;  // empty for none
};

// Each desktop's own sound settings first, then the mixers that run anywhere.
constexpr std::array<SoundSettings, 10> soundSettings{{
    {"GNOME", "gnome-control-center", "sound"},
    {"Unity", "gnome-control-center", "sound"},
    {"Budgie", "budgie-control-center", "sound"},
    {"KDE", "systemsettings", "kcm_pulseaudio"},
    {"KDE", "systemsettings5", "kcm_pulseaudio"},
    {"X-Cinnamon", "cinnamon-settings", "sound"},
    {"MATE", "mate-volume-control", ""},
    {"LXQt", "pavucontrol-qt", ""},
    {"", "pavucontrol", ""},
    {"", "pavucontrol-qt", ""},
}};

// Compares whole items of the colon-separated list, case included: "ubuntu:GNOME" names "GNOME",
// but not "ubuntu:GNOME" as one name. An empty list names none.
bool namesDesktop(std::string_view desktops, std::string_view desktop) {
    while (!desktops.empty()) {
        const std::size_t colon = desktops.find(':');
        if (desktops.substr(0, colon) == desktop) return true;
        desktops = colon == desktops.npos ? std::string_view() : desktops.substr(colon + 1);
    }
    return false;
}

}  // namespace

DesktopPermissions::DesktopPermissions(Environment environment, Logger logger)
    : environment_(std::move(environment)), logger_(std::move(logger)) {}

bool DesktopPermissions::requestMicrophone(std::function<void(bool granted)> completion) {
    // Runs on the caller's thread before this returns, so the caller must not hold a lock that the
    // completion takes.
    completion(true);
    return true;
}

bool DesktopPermissions::requestAudioCapture(std::function<void(bool granted)> completion) {
    completion(true);
    return true;
}

void DesktopPermissions::openSettingsPane(const std::string& url) {
    if (url != microphonePaneURL && url != audioCapturePaneURL) return;
    const std::optional<std::vector<std::string>> command = soundSettingsCommand();
    if (!command) {
        logger_.notice("No sound settings program is installed");
        return;
    }
    // The full path found in PATH is both the file to run and the first argument.
    if (!startDetached(command->front(), *command)) {
        logger_.error("Could not start the sound settings %s", command->front().c_str());
    }
}

std::optional<std::vector<std::string>> DesktopPermissions::soundSettingsCommand() const {
    const std::string searchPath = environment_("PATH").value_or("");
    const std::string desktops = environment_("XDG_CURRENT_DESKTOP").value_or("");
    for (const SoundSettings& settings : soundSettings) {
        // Rows of other desktops are skipped; those without a desktop always count. With "XFCE"
        // only the last two rows are left.
        if (!settings.desktop.empty() && !namesDesktop(desktops, settings.desktop)) continue;
        const std::optional<std::filesystem::path> program = findProgram(settings.program, searchPath);
        // Not installed: a later row may still fit, so the search goes on.
        if (!program) continue;
        std::vector<std::string> command{program->string()};
        if (!settings.argument.empty()) command.emplace_back(settings.argument);
        return command;
    }
    return std::nullopt;
}

}  // namespace tovira
