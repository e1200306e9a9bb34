/*
 * Shows an item in the desktop's file manager, in two steps. revealInFileManager() first sends the
 * item's URI over the session bus and, if that call fails, starts xdg-open on the folder around
 * it; the result tells which way was taken. The bus call blocks the caller until it is answered or
 * times out.
 */
#include "platform/linux/desktop/file_manager_reveal.h"

#include <systemd/sd-bus.h>

#include <cstdlib>

#include "platform/linux/desktop/detached_process.h"

namespace tovira {

namespace {

bool askFileManager(const std::string& uri) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* request = nullptr;
    sd_bus_message* reply = nullptr;
    const char* uris[] = {uri.c_str(), nullptr};
    // The chain stops at the first failure, which leaves later pointers null; the unref calls
    // below accept null, so one cleanup serves each outcome.
    bool asked = sd_bus_message_new_method_call(bus, &request, "org.freedesktop.FileManager1",
                                                "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                                "ShowItems") >= 0 &&
                 sd_bus_message_append_strv(request, const_cast<char**>(uris)) >= 0 &&
                 sd_bus_message_append(request, "s", "") >= 0;
    // A file manager that is not running is started by the bus; a few
    // seconds cover that, and no more is waited on the main thread.
    if (asked) asked = sd_bus_call(bus, request, 5'000'000, &error, &reply) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_message_unref(request);
    sd_bus_error_free(&error);
    // The connection was opened for this call alone, so closing it disturbs no other user of the
    // bus.
    sd_bus_flush_close_unref(bus);
    return asked;
}

}  // namespace

std::string fileURI(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Unsigned, because a byte above 0x7F could otherwise be negative and index outside the hex
    // digits. A blank (0x20) becomes "%20", and "é" in UTF-8 becomes "%C3%A9".
    for (const unsigned char c : path.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

RevealWay revealInFileManager(const std::filesystem::path& item) {
    if (askFileManager(fileURI(item))) return RevealWay::fileManager;
    const char* searchPath = std::getenv("PATH");
    const auto opener = findProgram("xdg-open", searchPath ? searchPath : "/usr/bin:/bin");
    // Given the folder, since xdg-open on the item would open the item itself. Success means that
    // xdg-open was started, not that a window appeared.
    if (opener && startDetached(*opener, {"xdg-open", item.parent_path().string()})) return RevealWay::folderOpened;
    return RevealWay::none;
}

}  // namespace tovira
