/*
 * Turns what the window manager, /proc and the installed desktop entries say into applications
 * with an identifier, a name and a location. A running program starts as a window with a process
 * id; its window class and executable pick a desktop entry, and entry and executable together go
 * to the caller's `identify_`. Lookups of installed applications pass an entry through the same
 * function, so a running program's identifier can be found again among the entries. The X reads of
 * one call share one deadline.
 */
#include "platform/linux/desktop/linux_workspace.h"

#include <set>
#include <utility>

#include "base/text.h"
#include "platform/linux/desktop/file_manager_reveal.h"

namespace tovira {

namespace {

// Window classes and entry ids often differ only in case, as "Viewer" and "viewer" do, so both
// sides are lowercased first.
bool sameIgnoringCase(std::string_view a, std::string_view b) { return Text::lowercased(a) == Text::lowercased(b); }

}  // namespace

LinuxWorkspace::LinuxWorkspace(const X11Display& display, const ProcessInfo& processes, const DesktopEntries& entries,
                               Identify identify, std::string locale, double timeout, const IconTheme* icons)
    : display_(display),
      processes_(processes),
      entries_(entries),
      identify_(std::move(identify)),
      locale_(std::move(locale)),
      timeout_(timeout),
      icons_(icons) {}

// Fills the same three fields as application() does for a running process, so that `identify_` can
// give both the same answer.
std::string LinuxWorkspace::identifier(const DesktopEntry& entry) const {
    return identify_(Program{entry.program(), entry.id, entry.value("X-Flatpak")});
}

// The result points into `entries`, so it holds only while the caller keeps that vector unchanged.
const DesktopEntry* LinuxWorkspace::entryFor(const std::vector<DesktopEntry>& entries,
                                             const X11Display::WindowClass* windowClass,
                                             const std::optional<std::filesystem::path>& executable) const {
    if (windowClass) {
        // The class name is tried on every entry before the instance name is tried on any.
        for (const std::string& name : {windowClass->className, windowClass->instance}) {
            if (name.empty()) continue;
            for (const DesktopEntry& entry : entries) {
                // Both tests run in one pass, so the list's order decides: an entry whose id
                // matches wins over a later one whose StartupWMClass does.
                const std::optional<std::string> wmClass = entry.value("StartupWMClass");
                if ((wmClass && sameIgnoringCase(*wmClass, name)) || sameIgnoringCase(entry.id, name)) return &entry;
            }
        }
    }
    if (executable) {
        for (const DesktopEntry& entry : entries) {
            const std::optional<std::filesystem::path> program = entry.program();
            // Only the file names are compared: a process run from /opt/viewer/viewer matches an
            // entry that runs /usr/bin/viewer.
            if (program && program->filename() == executable->filename()) return &entry;
        }
    }
    return nullptr;
}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const {
    const X11Display::Deadline deadline = X11Display::deadlineAfter(timeout_);
    // One window per process, the first the window manager lists.
    std::vector<std::uint32_t> windows;
    std::vector<std::int32_t> pids;
    std::set<std::int32_t> seen;
    for (const X11Display::ClientWindow& client : display_.clientWindows(deadline)) {
        // A window without a process id is passed over. Of windows 10, 11 and 12 of one process
        // only 10 is kept, and `windows` and `pids` stay parallel.
        if (!client.pid || !seen.insert(*client.pid).second) continue;
        windows.push_back(client.window);
        pids.push_back(*client.pid);
    }
    if (windows.empty()) return {};
    // The answer has one element per window even when the read fails, which the indexing below
    // relies on.
    const auto classes = display_.classes(windows, deadline);
    const std::vector<DesktopEntry> entries = entries_.entries();

    std::vector<RunningApplication> running;
    for (std::size_t index = 0; index < pids.size(); ++index) {
        running.push_back(application(pids[index], classes[index] ? &*classes[index] : nullptr, entries));
    }
    return running;
}

RunningApplication LinuxWorkspace::application(std::int32_t pid, const X11Display::WindowClass* windowClass,
                                               const std::vector<DesktopEntry>& entries) const {
    const std::optional<std::filesystem::path> executable = processes_.executablePath(pid);
    const DesktopEntry* entry = entryFor(entries, windowClass, executable);
    RunningApplication application;
    application.pid = pid;
    application.executable = executable;
    // Without an entry the identifier rests on the executable alone; without either, all three
    // fields are empty.
    std::string identifier = identify_(Program{executable, entry ? std::optional(entry->id) : std::nullopt,
                                               entry ? entry->value("X-Flatpak") : std::nullopt});
    if (!identifier.empty()) application.identifier = std::move(identifier);
    // The name falls back in steps: the entry's localized name, the window's class name, the
    // executable's file name. It stays empty when none is known.
    if (entry) application.localizedName = entry->localized("Name", locale_).value_or("");
    if (application.localizedName.empty() && windowClass) application.localizedName = windowClass->className;
    if (application.localizedName.empty() && executable) application.localizedName = executable->filename().string();
    return application;
}

std::optional<RunningApplication> LinuxWorkspace::frontApplication() const {
    const X11Display::Deadline deadline = X11Display::deadlineAfter(timeout_);
    const std::optional<X11Display::ClientWindow> active = display_.activeWindow(deadline);
    if (!active || !active->pid) return std::nullopt;
    // One window is asked for, so there is one element, empty when the class could not be read,
    // and front() is valid.
    const auto classes = display_.classes({active->window}, deadline);
    return application(*active->pid, classes.front() ? &*classes.front() : nullptr, entries_.entries());
}

std::optional<std::filesystem::path> LinuxWorkspace::applicationLocation(std::string_view identifier) const {
    // The entries are read anew on each call, and the first with a matching identifier wins.
    for (const DesktopEntry& entry : entries_.entries()) {
        if (sameIgnoringCase(this->identifier(entry), identifier)) return entry.file;
    }
    return std::nullopt;
}

std::string LinuxWorkspace::displayName(const std::filesystem::path& location) const {
    // The file name without its extension serves as the entry's id: "org.example.Viewer.desktop"
    // gives "org.example.Viewer".
    if (const std::optional<DesktopEntry> entry = DesktopEntry::read(location, location.stem().string())) {
        if (std::optional<std::string> name = entry->localized("Name", locale_); name && !name->empty()) return *name;
    }
    return location.stem().string();
}

std::string LinuxWorkspace::icon(const std::filesystem::path& location) const {
    if (const std::optional<DesktopEntry> entry = DesktopEntry::read(location, location.stem().string())) {
        if (std::optional<std::string> icon = entry->localized("Icon", locale_); icon && !icon->empty()) {
            if (icons_) {
                // No size is passed, so the theme looks for the icon nearest to 32 pixels.
                if (const std::optional<std::filesystem::path> file = icons_->find(*icon)) return file->string();
            }
            return *icon;
        }
    }
    return genericApplicationIcon;
}

std::int32_t LinuxWorkspace::ownProcessID() const { return processes_.currentProcessID(); }

void LinuxWorkspace::activateFileViewerSelecting(const std::filesystem::path& item) const {
    revealInFileManager(item);
}

std::optional<std::string> LinuxWorkspace::ownIdentifier() const {
    // An identity taken from our executable's name or folder can be another
    // program's (a build tree under a folder named after one): every process
    // of that program would count as ours. Our own processes are told by
    // their process id instead.
    return std::nullopt;
}

}  // namespace tovira
