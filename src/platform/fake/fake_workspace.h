/*
 * Answers from public fields that a test fills directly or through install. An identifier is
 * looked up as the map's key, while names and icons are found by scanning for an entry with an
 * equal location. Questions about running and front applications call onAsk before they read the
 * field, so the hook can still change the answer. Requests to reveal an item are only recorded.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/workspace.h"

namespace tovira {

// The applications a test says run and are installed. Main thread only.
class FakeWorkspace final : public Workspace {
public:
    struct Installed {
        std::filesystem::path location;
        std::string displayName;
        std::string icon;
    };

    using Workspace::runningApplications;
    std::vector<RunningApplication> runningApplications() const override {
        if (onAsk) onAsk();
        return running;
    }

    std::optional<std::filesystem::path> applicationLocation(std::string_view identifier) const override {
        const auto found = installed.find(std::string(identifier));
        if (found == installed.end()) return std::nullopt;
        return found->second.location;
    }
    std::string displayName(const std::filesystem::path& location) const override {
        // The map is walked in identifier order, so when two entries share a location the first
        // identifier decides.
        for (const auto& [identifier, application] : installed) {
            if (application.location == location) return application.displayName;
        }
        // An unknown location is named by its last component, extension included:
        // "/opt/foo.desktop" gives "foo.desktop".
        return location.filename().string();
    }
    std::string icon(const std::filesystem::path& location) const override {
        for (const auto& [identifier, application] : installed) {
            if (application.location == location) return application.icon;
        }
        return "application-x-executable";
    }

    // The method is const, so the list it appends to has to be mutable.
    void activateFileViewerSelecting(const std::filesystem::path& item) const override { revealed.push_back(item); }

    std::optional<RunningApplication> frontApplication() const override {
        if (onAsk) onAsk();
        return front;
    }

    std::int32_t ownProcessID() const override { return ownPID; }
    std::optional<std::string> ownIdentifier() const override { return ownID; }

    // Installs `identifier` under a made-up location.
    void install(const std::string& identifier, std::string name, std::string iconName = "") {
        // Installing an identifier again replaces its entry. Without an icon name the identifier
        // serves as one: install("a", "A") gives the icon "a".
        installed[identifier] = {"/usr/share/applications/" + identifier + ".desktop", std::move(name),
                                 iconName.empty() ? identifier : std::move(iconName)};
    }

    std::vector<RunningApplication> running;
    std::optional<RunningApplication> front;
    // Called at every question the real layer would ask the X server; from any thread.
    std::function<void()> onAsk;
    std::map<std::string, Installed> installed;
    // What the file manager was asked to show, in order.
    mutable std::vector<std::filesystem::path> revealed;
    std::int32_t ownPID = 500;
    std::optional<std::string> ownID = "tovira";
};

}  // namespace tovira
