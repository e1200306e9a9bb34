#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/main_queue.h"
#include "base/signal.h"
#include "ui/kit/accessibility_tree.h"
#include "ui/kit/alert.h"
#include "ui/kit/drawing_list.h"
#include "ui/kit/environment.h"
#include "ui/kit/input_event.h"
#include "ui/kit/menu.h"
#include "ui/kit/node_ref.h"
#include "ui/kit/scroll_proxy.h"
#include "ui/kit/text_measurer.h"
#include "ui/kit/view.h"

namespace tovira::kit {

namespace detail {
class TreeCore;
}

// A menu the host shows natively (a context menu, a menu button, a pop-up
// picker), beside `anchor` in window coordinates. Choosing an item runs its
// action; `choose` does it by the item's path of indices.
struct MenuRequest {
    Rect anchor = {};
    std::vector<MenuItem> items = {};

    void choose(const std::vector<std::size_t>& path) const;
};

// An alert the host shows natively while its binding holds. `respond` closes
// it: the text field's text is written, the button's action runs (none for a
// dismissal without a button) and the binding is set false.
struct AlertRequest {
    std::uint64_t id = 0;
    Alert alert = {};
    std::function<void(std::optional<std::size_t> button, const std::string& fieldText)> respond = {};
};

// A text field laid out by the kit and drawn by the host's native widget,
// which reports its edits back through the tree.
struct TextFieldInfo {
    std::uint64_t id = 0;
    Rect frame = {};
    std::string text = {};
    std::string placeholder = {};
    Font font = Font::body();
    TextFieldStyle style = TextFieldStyle::roundedBorder;
    bool isSearch = false;
    int minLines = 1;
    int maxLines = 1;
    bool isFocused = false;
    bool isEnabled = true;
};

// A window's views: it builds the root view, keeps view state by identity,
// lays the tree out at the window's size, runs lifecycle actions and
// animations on the main queue's clock, turns the tree into a drawing list
// and takes the window's input. Main thread only.
class ViewTree {
public:
    ViewTree(std::function<View()> root, const TextMeasurer& measurer, MainQueue& queue,
             EnvironmentValues environment = {});
    ~ViewTree();
    ViewTree(const ViewTree&) = delete;
    ViewTree& operator=(const ViewTree&) = delete;

    void setSize(Size size);
    Size size() const;
    // The size the root view chooses for `proposal`; unspecified asks for its
    // ideal size, which a window sized to its content takes.
    Size fittingSize(ProposedSize proposal = ProposedSize::unspecified());
    const EnvironmentValues& environment() const;
    void setEnvironment(EnvironmentValues environment);
    // Something the root view reads changed outside the kit's observation.
    void setNeedsBuild();

    // Builds what changed, lays out, and runs the actions of views that
    // appeared, changed or went (which may change state and build again).
    void update();
    // Updates, then draws the tree as it looks at the clock's present time.
    const DrawingList& draw();
    // Animations are running: the host should draw again at its frame rate.
    bool isAnimating() const;

    // The tree wants to be drawn again.
    Signal<> needsDisplay;
    Signal<MenuRequest> menuRequested;
    Signal<AlertRequest> alertPresented;
    Signal<std::uint64_t> alertDismissed;
    // The text selection settled on new text: a press or drag ended, the
    // keyboard moved its end, or all was selected.
    Signal<> selectionChanged;
    // The navigation title changed.
    Signal<> navigationTitleChanged;

    // Input, in window coordinates. A positive `dy` scrolls towards the end
    // of the content. `clickCount` counts presses in quick succession at one
    // place (2 for a double click).
    void pointerDown(Point point, PointerButton button = PointerButton::primary, int clickCount = 1,
                     Modifiers modifiers = Modifiers::none);
    void pointerMove(Point point);
    void pointerUp(Point point);
    void pointerExit();
    bool scroll(Point point, double dx, double dy);
    bool keyPress(const KeyEvent& event);
    // A click: pointer down and up at one point.
    void click(Point point, PointerButton button = PointerButton::primary);

    // Text selection: texts marked selectable are selected by pressing and
    // dragging (a double click takes a word, a triple click the paragraph,
    // Shift extends), Shift and the arrows move the selection's end, and a
    // press anywhere else clears it.
    bool isSelectableText(Point point) const;
    // The selected text as copied; none when nothing is selected. It stays
    // while its texts are scrolled out of a lazy list.
    std::optional<std::string> selectedText() const;
    // Selects the whole run of the selectable text at `point`, else of the
    // selection or caret there is; false when there is none.
    bool selectAll(std::optional<Point> point = std::nullopt);
    void clearSelection();
    // The items of the context menu of the view at `point`, none when it has none.
    std::vector<MenuItem> contextMenuItems(Point point) const;

    std::vector<TextFieldInfo> textFields() const;
    void setText(std::uint64_t field, const std::string& text);
    void submit(std::uint64_t field);
    // The keyboard focus: text fields, focusable views and controls, in
    // reading order. Space and Return press the focused control.
    std::vector<std::uint64_t> focusOrder() const;
    std::optional<std::uint64_t> focused() const;
    void setFocus(std::optional<std::uint64_t> element);
    void moveFocus(bool forward);
    std::optional<std::string> tooltip(Point point) const;
    ScrollProxy scrollProxy() const;
    // The title the views shown give their window (`View::navigationTitle`),
    // none when they give none.
    const std::optional<std::string>& navigationTitle() const;

    // Looking views up, for tests and assistive technology.
    std::optional<NodeRef> find(const Query& query) const;
    std::vector<NodeRef> findAll(const Query& query) const;
    std::optional<NodeRef> root() const;
    // The view of an element id (the focused one, a text field's) while it
    // is laid out.
    std::optional<NodeRef> node(std::uint64_t id) const;
    // The control (or other view taking input) the pointer would reach.
    std::optional<NodeRef> hitTest(Point point) const;
    // The views as assistive technology sees them.
    AccessibilityTree accessibility() const;

    struct Stats {
        std::size_t builtElements = 0;
        std::size_t placedElements = 0;
        std::size_t builds = 0;
        std::size_t layouts = 0;
    };
    Stats stats() const;

private:
    std::unique_ptr<detail::TreeCore> core_;
};

}  // namespace tovira::kit
