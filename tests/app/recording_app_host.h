#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app_host.h"
#include "platform/fake/fake_pasteboard.h"

namespace tovira::testing {

// Writes down what the application asks of the desktop, in order, and keeps
// the alerts it shows for the test to answer.
class RecordingAppHost final : public AppHost {
public:
    void openWindow(const std::string& id) override { calls.push_back("open " + id); }
    void openSettings() override { calls.push_back("settings"); }
    void activate() override { calls.push_back("activate"); }
    void terminate() override { calls.push_back("terminate"); }
    void closeMenuBarPanel() override { calls.push_back("close panel"); }
    void copyText(const std::string& text) override {
        calls.push_back("copy");
        clipboard = text;
    }
    void openURL(const std::string& url) override { calls.push_back("url " + url); }
    void setAppearance(std::optional<kit::ColorScheme> scheme) override {
        calls.push_back("appearance");
        appearance = scheme;
    }
    void runAlert(kit::Alert alert) override { alerts.push_back(std::move(alert)); }
    Pasteboard& pasteboard() override { return fakePasteboard; }
    std::unique_ptr<AudioPlayer> makeAudioPlayer() override { return nullptr; }
    std::unique_ptr<PillPanel> makePillPanel() override { return nullptr; }
    std::vector<kit::Rect> screens() const override { return {{0, 0, 1280, 800}}; }

    FakePasteboard fakePasteboard;

    // Chooses the button titled `title` of the newest alert, as the user would.
    void answer(const std::string& title) {
        kit::Alert alert = alerts.back();
        alerts.pop_back();
        for (const kit::AlertButton& button : alert.buttons) {
            if (button.title == title && button.action) button.action();
        }
    }

    std::vector<std::string> calls;
    std::optional<std::string> clipboard;
    std::optional<kit::ColorScheme> appearance;
    std::vector<kit::Alert> alerts;
};

}  // namespace tovira::testing
