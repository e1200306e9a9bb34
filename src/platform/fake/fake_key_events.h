/*
 * Keeps monitors in a map by token and runs their handlers inside deliver(), on the caller's
 * thread. Typed text and pastes are recorded rather than posted, and public fields set the answers
 * that the caller gets.
 */
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/key_events.h"

namespace tovira {

// Events delivered by the test, synchronously, to the monitors of their kind.
class FakeKeyEvents final : public KeyEvents {
public:
    bool isTrusted() const override { return trusted; }

    std::optional<MonitorToken> addMonitor(Mask mask, Handler handler) override {
        if (refusesMonitors) return std::nullopt;
        // The token is raised before use, so the first is 1, and a removed monitor's token is not
        // given out again.
        monitors_.emplace(++lastToken_, std::make_pair(mask, std::move(handler)));
        return lastToken_;
    }
    void removeMonitor(MonitorToken token) override { monitors_.erase(token); }
    std::uint64_t currentModifierFlags() const override { return modifiers; }

    bool typeText(std::u16string_view text) override {
        // Recorded even when refusesPosting makes the call return false.
        typed.emplace_back(text);
        return !refusesPosting;
    }
    bool postPaste(bool terminal) override {
        pastes.push_back(terminal);
        return !refusesPosting;
    }

    // Delivers `event` to every monitor whose mask takes it.
    void deliver(const KeyEvent& event) {
        const Mask mask = event.type == KeyEvent::Type::flagsChanged ? Mask::flagsChanged : Mask::keyAndMouseDown;
        // Handlers may add or remove monitors during the loop. The copy keeps the iteration and
        // the running handler valid; a monitor added now misses this event, and the count() lookup
        // skips one that an earlier handler removed.
        auto copy = monitors_;
        for (auto& [token, monitor] : copy) {
            if (monitor.first == mask && monitors_.count(token)) monitor.second(event);
        }
    }
    // A modifier key going down or up, leaving `flags` held.
    void flags(std::uint16_t keyCode, std::uint64_t flags) {
        // Set before delivery, so a handler that reads currentModifierFlags() sees the flags its
        // event carries.
        modifiers = flags;
        deliver({.type = KeyEvent::Type::flagsChanged, .keyCode = keyCode, .modifierFlags = flags});
    }
    std::size_t monitorCount(Mask mask) const {
        std::size_t count = 0;
        for (const auto& [token, monitor] : monitors_) count += monitor.first == mask;
        return count;
    }

    bool trusted = true;
    bool refusesMonitors = false;
    bool refusesPosting = false;
    std::uint64_t modifiers = 0;
    std::vector<std::u16string> typed;
    std::vector<bool> pastes;

private:
    MonitorToken lastToken_ = 0;
    std::map<MonitorToken, std::pair<Mask, Handler>> monitors_;
};

}  // namespace tovira
