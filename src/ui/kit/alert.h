#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/state.h"

namespace tovira::kit {

struct AlertButton {
    enum class Role { normal, cancel, destructive };

    std::string title = {};
    Role role = Role::normal;
    std::function<void()> action = {};
};

struct AlertTextField {
    std::string placeholder = {};
    Binding<std::string> text = Binding<std::string>::constant({});
};

// A dialog bound to a view's flag (`View::alert`). The host shows it
// natively: an alert, or a confirmation dialog whose title may be hidden.
struct Alert {
    enum class Style { alert, confirmationDialog };

    std::string title = {};
    std::optional<std::string> message = std::nullopt;
    std::vector<AlertButton> buttons = {};
    std::optional<AlertTextField> textField = std::nullopt;
    Style style = Style::alert;
    bool titleVisible = true;
};

}  // namespace tovira::kit
