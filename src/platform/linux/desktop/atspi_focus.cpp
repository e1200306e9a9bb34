/*
 * Reads the focused text field over AT-SPI in a chain of calls to other processes: from the
 * desktop through its applications to the active window, then to the focused element inside it,
 * then to that element's extents, caret and text. Failing to reach a focused element gives nothing
 * at all; after that, a missing answer only leaves its field out. One deadline runs through the
 * whole chain and is checked between calls.
 */
#include "platform/linux/desktop/atspi_focus.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace tovira {
namespace {

struct Unref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using Object = std::unique_ptr<T, Unref>;

struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};

// A call's error is dropped: a field that does not answer is left out.
struct Error {
    GError* error = nullptr;
    ~Error() { g_clear_error(&error); }
    // Clears the last error before handing out the pointer, as GLib wants a null GError on entry.
    // One object can so serve call after call, and failed() speaks of the latest call that was
    // given it.
    GError** operator&() {
        g_clear_error(&error);
        return &error;
    }
    bool failed() const { return error != nullptr; }
};

// An element that gives no state set counts as not having the state.
bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
    Object<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

FocusedElement::Rect rect(const AtspiRect& extents) {
    return {static_cast<double>(extents.x), static_cast<double>(extents.y), static_cast<double>(extents.width),
            static_cast<double>(extents.height)};
}

}  // namespace

// Either variable will do; only its presence is looked at, and without both every read returns at
// once.
AtspiFocus::AtspiFocus(const Environment& environment)
    : available_(environment("DBUS_SESSION_BUS_ADDRESS").has_value() || environment("AT_SPI_BUS_ADDRESS").has_value()) {}

std::optional<FocusedElement> AtspiFocus::read(double timeout) const {
    if (!available_) return std::nullopt;
    // Held for the whole read, because the timeout set below belongs to libatspi as a whole, not
    // to one caller.
    std::lock_guard lock(mutex_);
    // Runs once per process, and its outcome is kept: after a failure later reads give up here
    // too.
    static const bool initialized = atspi_init() >= 0;
    if (!initialized) return std::nullopt;
    // At least 1 ms, even for a timeout of 0. A timeout of 0.25 s gives 250 ms a message and a
    // deadline 1500 ms from now.
    const int millis = std::max(1, static_cast<int>(timeout * 1000));
    atspi_set_timeout(millis, millis);
    // Past this the answers of a slow desktop are not waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis * 6);
    // Asked only between calls, so one already under way when the deadline passes still runs to
    // its answer or its own timeout.
    const auto late = [&] { return std::chrono::steady_clock::now() > deadline; };

    Error error;
    Object<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return std::nullopt;
    Object<AtspiAccessible> window;
    const int applications = atspi_accessible_get_child_count(desktop.get(), &error);
    // Stops at the first window marked active. A failed count is not positive, so its loop is
    // skipped, and an application that does not answer is passed over.
    for (int a = 0; a < applications && !window && !late(); ++a) {
        Object<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), a, &error));
        if (!application) continue;
        const int windows = atspi_accessible_get_child_count(application.get(), &error);
        for (int w = 0; w < windows && !late(); ++w) {
            Object<AtspiAccessible> candidate(atspi_accessible_get_child_at_index(application.get(), w, &error));
            if (candidate && hasState(candidate.get(), ATSPI_STATE_ACTIVE)) {
                window = std::move(candidate);
                break;
            }
        }
    }
    if (!window || late()) return std::nullopt;

    Object<AtspiCollection> collection(atspi_accessible_get_collection_iface(window.get()));
    if (!collection) return std::nullopt;
    GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    // A named variable because g_array_append_val takes the address of its argument.
    const AtspiStateType focusedState = ATSPI_STATE_FOCUSED;
    g_array_append_val(wanted, focusedState);
    Object<AtspiStateSet> states(atspi_state_set_new(wanted));
    g_array_free(wanted, TRUE);
    // Asks for the focused state alone; attributes, roles and interfaces are left out of the rule.
    Object<AtspiMatchRule> rule(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                     ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                                     nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
    GArray* matches =
        atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
    if (!matches) return std::nullopt;
    Object<AtspiAccessible> focused;
    // Takes a reference of its own before the loop drops those that came with the array; without
    // it the element could be gone by the time it is used.
    if (matches->len > 0) focused.reset(static_cast<AtspiAccessible*>(g_object_ref(g_array_index(matches, AtspiAccessible*, 0))));
    for (guint index = 0; index < matches->len; ++index) g_object_unref(g_array_index(matches, AtspiAccessible*, index));
    g_array_free(matches, TRUE);
    if (!focused) return std::nullopt;

    FocusedElement element;
    if (Object<AtspiComponent> component{atspi_accessible_get_component_iface(focused.get())}; component && !late()) {
        std::unique_ptr<AtspiRect, Free> extents(
            atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error));
        if (extents && !error.failed()) element.frame = rect(*extents);
    }
    Object<AtspiText> text(atspi_accessible_get_text_iface(focused.get()));
    if (!text || late()) return element;
    const int caret = atspi_text_get_caret_offset(text.get(), &error);
    if (error.failed() || caret < 0) return element;
    if (!late()) {
        // At the end of the text no character stands at the caret: the one
        // before it does, and the caret is at its right edge.
        const int count = atspi_text_get_character_count(text.get(), &error);
        // With 5 characters and the caret at 5, character 4 is measured; if it starts at x 40 and
        // is 8 wide, the caret is put at x 48 with width 0. In an empty text the caret is 0 and no
        // character stands before it, so this stays false.
        const bool atEnd = !error.failed() && caret >= count && caret > 0;
        std::unique_ptr<AtspiRect, Free> extents(atspi_text_get_character_extents(
            text.get(), atEnd ? caret - 1 : caret, ATSPI_COORD_TYPE_SCREEN, &error));
        if (extents && !error.failed()) {
            FocusedElement::Rect bounds = rect(*extents);
            if (atEnd) {
                bounds.x += bounds.width;
                bounds.width = 0;
            }
            element.caret = bounds;
        }
    }
    // Offsets count characters, not bytes: a caret at 12 reads 4 to 12, one at 3 reads 0 to 3, and
    // one at 0 has nothing before it.
    if (caret > 0 && !late()) {
        // A few characters, so that a character of several code points
        // comes whole.
        std::unique_ptr<gchar, Free> before(atspi_text_get_text(text.get(), std::max(0, caret - 8), caret, &error));
        if (before && !error.failed()) element.textBeforeCaret = std::string(before.get());
    }
    return element;
}

}  // namespace tovira
