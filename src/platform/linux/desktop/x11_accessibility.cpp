/*
 * Gathers one process's windows, then reads their titles in one batch, both under one deadline.
 */
#include "platform/linux/desktop/x11_accessibility.h"

namespace tovira {

bool X11Accessibility::isTrusted() const { return display_.isAvailable(); }

std::vector<std::string> X11Accessibility::windowTitles(std::int32_t pid, double timeout) const {
    const X11Display::Deadline deadline = X11Display::deadlineAfter(timeout);
    std::vector<std::uint32_t> windows;
    for (const X11Display::ClientWindow& client : display_.clientWindows(deadline)) {
        // A client without a process id equals no `pid`.
        if (client.pid == pid) windows.push_back(client.window);
    }
    std::vector<std::string> titles;
    // When time runs out the unread titles are empty and left out.
    for (std::optional<std::string>& title : display_.titles(windows, deadline)) {
        if (title) titles.push_back(std::move(*title));
    }
    return titles;
}

}  // namespace tovira
