#pragma once

#include <filesystem>
#include <string>

#include "base/files.h"
#include "platform/login_item.h"

namespace tovira {

// The login item as the desktops start it: a desktop entry in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart/tovira.desktop) whose Exec
// line starts the running program. Registered means the entry is there and
// not hidden; the desktop asks nobody to approve it, so `requiresApproval`
// never occurs.
class XdgAutostartLoginItem final : public LoginItem {
public:
    static constexpr const char* entryName = "tovira.desktop";

    // `configuration` is $XDG_CONFIG_HOME (else ~/.config); `executable`
    // the program the entry starts.
    XdgAutostartLoginItem(std::filesystem::path configuration, std::filesystem::path executable,
                          Files::RenameStep rename = {});

    // The running program, as the kernel knows it.
    static std::filesystem::path runningExecutable();
    // One argument of an Exec line: quoted where the desktop-entry rules ask
    // for it, then escaped as a string value.
    static std::string execArgument(const std::string& argument);

    const std::filesystem::path& entry() const { return entry_; }

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;
    // There is nothing to approve, so there is no place to show.
    void openSettings() override {}

private:
    std::string contents() const;

    std::filesystem::path entry_;
    std::filesystem::path executable_;
    Files::RenameStep rename_;
};

}  // namespace tovira
