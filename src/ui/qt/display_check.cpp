#include "ui/qt/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace tovira::qt {

namespace {

// Whether something listens on the local socket `path`, in the file system
// or (`abstract`) in the abstract namespace. A socket that cannot even be
// made tells nothing: taken as there, and Qt will tell.
bool listens(const std::string& path, bool abstract) {
    const std::size_t offset = abstract ? 1 : 0;
    sockaddr_un address{};
    if (path.size() + offset >= sizeof address.sun_path) return false;
    // Without waiting: a server too busy to take the connection (its queue
    // full) still listens, and a stuck one must not hold up the start.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + offset, path.c_str(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 || errno == EAGAIN;
    close(fd);
    return connected;
}

std::optional<std::string> value(const Environment& environment, const char* name) {
    auto found = environment(name);
    if (found && found->empty()) found.reset();
    return found;
}

// Why DISPLAY names no X server that can be reached; none when it does.
std::optional<std::string> xProblem(const Environment& environment) {
    const auto display = value(environment, "DISPLAY");
    if (!display) return std::string("no display (DISPLAY is not set)");
    // ":N" or ":N.S" is a local server; "host:N" is taken on trust.
    if (display->front() != ':') return std::nullopt;
    const std::string screen = display->substr(1);
    const std::string number = screen.substr(0, screen.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        return "DISPLAY " + *display + " is not a display name";
    }
    const std::string path = "/tmp/.X11-unix/X" + number;
    if (listens(path, false) || listens(path, true)) return std::nullopt;
    return "no X server listens on the display " + *display;
}

// Why WAYLAND_DISPLAY names no compositor that can be reached; none when it
// does. A socket handed down in WAYLAND_SOCKET is taken on trust.
std::optional<std::string> waylandProblem(const Environment& environment) {
    if (value(environment, "WAYLAND_SOCKET")) return std::nullopt;
    const auto name = value(environment, "WAYLAND_DISPLAY");
    if (!name) return std::string("WAYLAND_DISPLAY is not set");
    std::string path = *name;
    if (path.front() != '/') {
        const auto runtime = value(environment, "XDG_RUNTIME_DIR");
        if (!runtime) return "the Wayland display " + *name + " cannot be found (XDG_RUNTIME_DIR is not set)";
        path = *runtime + "/" + *name;
    }
    if (listens(path, false)) return std::nullopt;
    return "no Wayland compositor listens on " + path;
}

struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
std::string startingDisplay;
std::vector<HeldMessage> heldMessages;

// While the application starts, Qt's messages are held back: should the
// platform fail, one line of ours says what matters instead of them.
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "tovira: cannot open windows: %s cannot be reached\n", startingDisplay.c_str());
        std::_Exit(1);
    }
    heldMessages.push_back({type, QString::fromUtf8(context.category ? context.category : ""), message});
}

}  // namespace

DisplayChoice chooseDisplay(const Environment& environment) {
    const std::optional<std::string> x = xProblem(environment);
    DisplayChoice choice{.hasX = !x};
    if (const auto chosen = value(environment, "QT_QPA_PLATFORM")) {
        if (chosen->rfind("xcb", 0) == 0 && x) choice.missing = "cannot open windows: " + *x;
        if (chosen->rfind("wayland", 0) == 0) {
            if (const auto wayland = waylandProblem(environment)) choice.missing = "cannot open windows: " + *wayland;
        }
        return choice;
    }
    if (!x) {
        choice.platform = "xcb";
        return choice;
    }
    const std::optional<std::string> wayland = waylandProblem(environment);
    if (!wayland) {
        choice.platform = "wayland";
        return choice;
    }
    // Where nothing says Wayland, the X server is what is missing.
    choice.missing = "cannot open windows: " + *x;
    if (value(environment, "WAYLAND_DISPLAY")) *choice.missing += ", and " + *wayland;
    return choice;
}

std::unique_ptr<QApplication> startApplication(int& argc, char** argv, const DisplayChoice& choice) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (choice.platform == "wayland") {
        startingDisplay = std::string("the Wayland display ") + (wayland ? wayland : "(none)");
    } else {
        startingDisplay = std::string("the display ") + (display && *display ? display : "(none)");
    }
    // The platform goes on the command line, not into the environment, so
    // that the programs Tovira starts (a file manager, a browser) choose
    // their own.
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    arguments.assign(argv, argv + argc);
    if (choice.platform) {
        arguments.insert(arguments.begin() + std::min<std::ptrdiff_t>(1, argc), {"-platform", *choice.platform});
    }
    pointers.clear();
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    static int count = 0;
    count = int(arguments.size());

    previousHandler = qInstallMessageHandler(startupMessages);
    auto application = std::make_unique<QApplication>(count, pointers.data());
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& held : std::exchange(heldMessages, {})) {
        const QByteArray category = held.category.toUtf8();
        const QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? "default" : category.constData());
        qt_message_output(held.type, context, held.text);
    }
    return application;
}

}  // namespace tovira::qt
