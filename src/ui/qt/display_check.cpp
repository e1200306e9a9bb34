#include "ui/qt/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace tovira::qt {

namespace {

// Whether an X server listens on the local socket of display `number`, in
// the file system or in the abstract namespace.
bool xServerListens(const std::string& number) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    for (bool abstract : {false, true}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return true;  // nothing can be learnt; Qt will tell
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1 - offset));
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        close(fd);
        if (connected) return true;
    }
    return false;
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
        std::fprintf(stderr, "tovira: cannot open windows: the display %s cannot be reached\n",
                     startingDisplay.empty() ? "(none)" : startingDisplay.c_str());
        std::_Exit(1);
    }
    heldMessages.push_back({type, QString::fromUtf8(context.category ? context.category : ""), message});
}

}  // namespace

std::optional<std::string> missingDisplay(const Environment& environment) {
    const auto platform = environment("QT_QPA_PLATFORM");
    if (platform && !platform->empty() && platform->rfind("xcb", 0) != 0) return std::nullopt;
    const auto display = environment("DISPLAY");
    if (!display || display->empty()) {
        return std::string("cannot open windows: no display (DISPLAY is not set)");
    }
    // ":N" or ":N.S" is a local server; "host:N" is taken on trust.
    if (display->front() != ':') return std::nullopt;
    const std::string screen = display->substr(1);
    const std::string number = screen.substr(0, screen.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        return "cannot open windows: DISPLAY " + *display + " is not a display name";
    }
    if (!xServerListens(number)) return "cannot open windows: no X server listens on the display " + *display;
    return std::nullopt;
}

std::unique_ptr<QApplication> startApplication(int& argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    startingDisplay = display ? display : "";
    previousHandler = qInstallMessageHandler(startupMessages);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& held : std::exchange(heldMessages, {})) {
        const QByteArray category = held.category.toUtf8();
        const QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? "default" : category.constData());
        qt_message_output(held.type, context, held.text);
    }
    return application;
}

}  // namespace tovira::qt
