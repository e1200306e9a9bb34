/*
 * Lets tests see and drive a program as a screen reader does. The bus object starts the
 * accessibility launcher in a desktop's environment; reading the tree or acting on an object then
 * runs a Python probe as a separate process, and the tree comes back as tab-separated lines that
 * are parsed into objects. The listener instead keeps one probe running and rereads its log for
 * events. A failed setup is recorded in missing_, to be checked before the bus is used.
 */
#include "accessibility_bus.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tovira::testing {

namespace {

constexpr const char* launcherProgram = "/usr/libexec/at-spi-bus-launcher";

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline drops an empty part after the last separator. Without this a probe line whose ninth
    // field is empty would count eight parts and be rejected by parse.
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// Undoes the escaping of names and descriptions. It must run after the split, so that a tab inside
// a name does not start a new field. A lone backslash at the very end is kept.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Stepping past the escaped character keeps a pair of backslashes followed by n as one
        // backslash and an n, not a newline.
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

// Fields go by position, nine at least; a shorter line, such as the blank one after the output's
// last newline, gives nothing. An empty value or row count leaves its optional unset, which keeps
// "has none" apart from zero. Text that is no number where one is expected makes stoi or stod
// throw.
std::optional<AccessibleObject> parse(const std::string& line) {
    const std::vector<std::string> f = split(line, '\t');
    if (f.size() < 9) return std::nullopt;
    AccessibleObject object;
    object.depth = std::stoi(f[0]);
    object.role = f[1];
    object.name = unescape(f[2]);
    object.description = unescape(f[3]);
    if (!f[4].empty()) object.value = std::stod(f[4]);
    if (!f[5].empty()) object.states = split(f[5], ',');
    if (!f[6].empty()) object.actions = split(f[6], ',');
    if (!f[7].empty()) object.rows = std::stoi(f[7]);
    if (const std::vector<std::string> e = split(f[8], ','); e.size() == 4) {
        object.extents = {std::stoi(e[0]), std::stoi(e[1]), std::stoi(e[2]), std::stoi(e[3])};
    }
    return object;
}

}  // namespace

bool AccessibleObject::has(const std::string& state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
}

AccessibilityBus::AccessibilityBus(const DesktopSession& desktop, const std::filesystem::path& folder)
    : AccessibilityBus(desktop.environment(), folder) {}

AccessibilityBus::AccessibilityBus(std::map<std::string, std::string> desktop, const std::filesystem::path& folder)
    : environment_(std::move(desktop)) {
    if (!std::filesystem::exists(launcherProgram)) {
        missing_ = "needs at-spi2-core (scripts/deps installs it from scripts/packages.txt)";
        return;
    }
    if (!runForOutput({TOVIRA_PYTHON3, "-c", "import pyatspi"})) {
        missing_ = "needs python3-pyatspi (scripts/deps installs it from scripts/packages.txt)";
        return;
    }
    std::filesystem::create_directories(folder);
    launcher_ = std::make_unique<ChildProcess>(std::vector<std::string>{launcherProgram, "--launch-immediately"},
                                               environment_, folder / "at-spi-bus-launcher.log");
    // The launcher names itself on the desktop's bus once the accessibility bus runs.
    const bool runs = waitUntil(
        [&] {
            // Only the success of the call matters here; the address in the reply is not used.
            return runForOutput({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                 "org.a11y.Bus.GetAddress"},
                                environment_)
                .has_value();
        },
        DesktopSession::budget);
    if (!runs) missing_ = "the accessibility bus did not start";
}

AccessibilityBus::~AccessibilityBus() {
    // There is no launcher when the constructor returned early over a missing package.
    if (launcher_) launcher_->stop();
}

// With --print-reply the sender waits for the answer, so true means the property was accepted, not
// merely sent.
bool AccessibilityBus::announceReader() const {
    return runForOutput({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                         "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:ScreenReaderEnabled",
                         "variant:boolean:true"},
                        environment_)
        .has_value();
}

// Takes a new snapshot on each call. A failed probe also gives an empty list, so a caller checking
// that something has gone must first check that the list is not empty.
std::vector<AccessibleObject> AccessibilityBus::tree(const std::string& program) const {
    std::vector<AccessibleObject> objects;
    const std::optional<std::string> text = runForOutput({TOVIRA_PYTHON3, TOVIRA_ATSPI_PROBE, "tree", program}, environment_);
    if (!text) return objects;
    for (const std::string& line : split(*text, '\n')) {
        if (auto object = parse(line)) objects.push_back(std::move(*object));
    }
    return objects;
}

// True tells only that the probe succeeded; callers wait for the effect of the action themselves.
// An empty role is left off the probe's arguments.
bool AccessibilityBus::act(const std::string& program, const std::string& action, const std::string& name,
                           const std::string& role) const {
    std::vector<std::string> arguments{TOVIRA_PYTHON3, TOVIRA_ATSPI_PROBE, "do", program, action, name};
    if (!role.empty()) arguments.push_back(role);
    return runForOutput(arguments, environment_).has_value();
}

std::optional<AccessibleObject> AccessibilityBus::waitFor(const std::string& program,
                                                          const std::function<bool(const AccessibleObject&)>& wanted,
                                                          double seconds) const {
    std::optional<AccessibleObject> found;
    waitUntil(
        [&] {
            for (const AccessibleObject& object : tree(program)) {
                if (wanted(object)) {
                    // Copied out, because the list being walked is a temporary that dies with this
                    // attempt.
                    found = object;
                    return true;
                }
            }
            return false;
        },
        seconds);
    return found;
}

AccessibilityListener::AccessibilityListener(const AccessibilityBus& bus, const std::string& program,
                                             std::filesystem::path log)
    : log_(std::move(log)) {
    // Long enough for any test; it is stopped when this goes.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{TOVIRA_PYTHON3, TOVIRA_ATSPI_PROBE, "listen", program, "600"}, bus.environment(), log_);
    // Waits for the probe's own "listening" line, so that a test does not cause events before
    // anyone hears them.
    listens_ = waitUntil(
        [&] {
            std::ifstream in(log_);
            std::string line;
            while (std::getline(in, line)) {
                if (line == "listening") return true;
            }
            return false;
        },
        DesktopSession::budget);
}

AccessibilityListener::~AccessibilityListener() { process_->stop(); }

std::vector<HeardEvent> AccessibilityListener::heard() const {
    std::vector<HeardEvent> events;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split(line, '\t');
        // The "listening" line has no tab and so only one part, which keeps it out of the events.
        if (f.size() == 2) events.push_back({f[0], unescape(f[1])});
    }
    return events;
}

// The whole log is searched on each attempt, so an event heard before this call satisfies it too,
// and the same event can satisfy several waits.
bool AccessibilityListener::waitFor(const std::function<bool(const HeardEvent&)>& wanted, double seconds) const {
    return waitUntil(
        [&] {
            const std::vector<HeardEvent> events = heard();
            return std::any_of(events.begin(), events.end(), wanted);
        },
        seconds);
}

}  // namespace tovira::testing
