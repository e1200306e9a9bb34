/*
 * Writes a D-Bus session configuration into the given folder, starts dbus-daemon on it and learns
 * the daemon's address through a pipe. The constructor blocks until an address line or the end of
 * the pipe arrives; the destructor terminates the daemon and reaps it. A process id of -1 means
 * that no daemon was started, an empty address that none was read.
 */
#include "platform/linux/private_bus.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "base/files.h"

extern char** environ;

namespace tovira::testing {

PrivateBus::PrivateBus(const std::filesystem::path& folder) {
    Files::createFolder(folder / "services");
    Files::writeAtomically(folder / "bus.conf",
                           "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type>"
                           "<listen>unix:path=" + (folder / "socket").string() + "</listen>"
                           "<servicedir>" + (folder / "services").string() + "</servicedir>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                           "</busconfig>\n");
    int pipe[2];
    // Returning here leaves pid_ at -1, so the destructor has no process to end.
    if (::pipe(pipe) != 0) return;
    const std::string config = "--config-file=" + (folder / "bus.conf").string();
    // The daemon inherits the write end under its number, so the pipe is made without
    // close-on-exec: if pipe[1] is 6, the argument reads --print-address=6.
    const std::string printAddress = "--print-address=" + std::to_string(pipe[1]);
    std::vector<char*> arguments = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config.c_str()),
                                    const_cast<char*>("--nofork"), const_cast<char*>(printAddress.c_str()), nullptr};
    // posix_spawnp leaves the pid unspecified on failure, hence the reset to -1. The parent then
    // closes its own write end, or fgets would never see the end of the pipe when the daemon exits
    // without printing.
    if (::posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, arguments.data(), environ) != 0) pid_ = -1;
    ::close(pipe[1]);
    // The daemon prints its address once it listens.
    FILE* printed = ::fdopen(pipe[0], "r");
    char line[1024] = {};
    if (pid_ > 0 && std::fgets(line, sizeof line, printed)) {
        address_ = line;
        while (!address_.empty() && address_.back() == '\n') address_.pop_back();
    }
    std::fclose(printed);
}

PrivateBus::~PrivateBus() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace tovira::testing
