#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/kit/color.h"
#include "ui/kit/paint.h"
#include "ui/kit/save_panel.h"
#include "ui/kit/text_style.h"

namespace tovira::kit {

class ButtonStyle;
class ToggleStyle;
class LabelStyle;

enum class ControlSize { small, regular };
enum class PickerStyle { segmented, menu, radioGroup };
enum class TextFieldStyle { plain, roundedBorder };

// What a view inherits from the views around it. The host sets the window's
// values (appearance, contrast, reduce motion, the window actions); modifiers
// change them for a subtree.
struct EnvironmentValues {
    // The appearance the view is drawn in; dynamic colours resolve by it.
    ColorScheme colorScheme = ColorScheme::light;
    // The desktop's contrast accessibility setting; colours resolve by it too.
    ColorSchemeContrast colorSchemeContrast = ColorSchemeContrast::standard;
    // The desktop's reduce-motion accessibility setting.
    bool reduceMotion = false;
    // False inside a disabled subtree: controls there take no action.
    bool isEnabled = true;

    // The font and the setting of texts.
    TextStyle text = {};
    // The colour of text, symbols and shapes that set none of their own; none
    // means the primary label colour.
    std::optional<Paint> foreground = std::nullopt;
    // The second colour of two-colour symbols.
    std::optional<Paint> secondaryForeground = std::nullopt;
    Color tint = Color::systemBlue();

    // Texts the user may select and copy, and the run they are selected in
    // together (0: each text on its own).
    bool textSelectable = false;
    std::uint64_t textSelectionGroup = 0;

    ControlSize controlSize = ControlSize::regular;
    bool labelsHidden = false;
    bool menuIndicatorHidden = false;
    std::shared_ptr<const ButtonStyle> buttonStyle;
    std::shared_ptr<const ToggleStyle> toggleStyle;
    std::shared_ptr<const LabelStyle> labelStyle;
    PickerStyle pickerStyle = PickerStyle::menu;
    TextFieldStyle textFieldStyle = TextFieldStyle::roundedBorder;

    // The window actions; the host fills them in. Opening a window that is
    // already open brings it to the front.
    std::function<void(const std::string& id)> openWindow = {};
    std::function<void(const std::string& id)> dismissWindow = {};
    std::function<void()> openSettings = {};
    // Runs the save dialog modally over the window: the chosen path, or none
    // when the user cancels.
    std::function<std::optional<std::string>(const SavePanelRequest&)> runSavePanel = {};

    // A colour as this environment draws it.
    Rgba resolve(const Color& color) const { return color.resolved(colorScheme, colorSchemeContrast); }
};

}  // namespace tovira::kit
