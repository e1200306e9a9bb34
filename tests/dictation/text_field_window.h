#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace tovira::testing {

// The test's own editor window (programs/text_field_window) on the display
// of DISPLAY, in a process of its own, seen through the lines it prints.
// Nothing here waits: the caller waits for what it needs while it serves
// its own event loop, which may have to answer the window (a paste reads
// the clipboard from its owner).
class TextFieldWindow {
public:
    struct Options {
        std::string title;
        // Put on the clipboard before the window shows, as the user's copy.
        std::optional<std::string> clipboard{};
        // That copy carries a password manager's hint.
        bool concealed = false;
    };

    // Its output goes to a file in `folder`.
    TextFieldWindow(const std::filesystem::path& folder, Options options);

    pid_t pid() const { return process_->pid(); }
    bool isRunning() { return process_->isRunning(); }
    // The X window, once it is shown.
    std::optional<std::uint32_t> window() const;
    // Whether the clipboard took the copy asked for.
    bool ownsClipboard() const;
    // Every text the field has held since it showed empty, in order.
    std::vector<std::string> texts() const;
    // The field's text now.
    std::string text() const;
    std::string output() const;

private:
    // The values of the lines "@<name> <value>", in order.
    std::vector<std::string> said(const std::string& name) const;

    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
};

// One read of the clipboard by another client, as a paste target reads it.
// Started when made; its answer is there once it has ended.
class ClipboardRead {
public:
    explicit ClipboardRead(const std::filesystem::path& folder);

    bool isDone() { return !process_->isRunning(); }
    // The clipboard's plain text; none when the read did not end well.
    std::optional<std::string> text() const;
    bool concealed() const;

private:
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace tovira::testing
