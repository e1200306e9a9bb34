#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "base/observable.h"
#include "base/signal.h"
#include "ui/kit/node.h"
#include "ui/kit/scroll_proxy.h"
#include "ui/kit/state.h"
#include "ui/kit/view.h"

namespace tovira {
class Clock;
class MainQueue;
}  // namespace tovira

namespace tovira::kit {

namespace detail {
class TreeCore;
struct ComponentRecord;
}  // namespace detail

// What a component's body sees: its environment, its view state, and the
// model objects it observes (a change of a watched value builds it again).
// Valid only during the body; the State handles and proxies it gives out
// may be kept in closures.
class ViewContext {
public:
    ViewContext(detail::TreeCore& core, detail::ComponentRecord& record, const EnvironmentValues& environment)
        : core_(core), record_(record), environment_(environment) {}

    const EnvironmentValues& environment() const { return environment_; }

    // The view state named `name`, made with `initial` when the component
    // is first built at its place.
    template <class T>
    State<T> state(std::string_view name, T initial);

    // The observable's value; a change of it builds the tree again.
    template <class T>
    const T& watch(const Observable<T>& observable) {
        keep(observable.observe([changed = changeHandler()](const T&) { changed(std::nullopt); }));
        return observable.get();
    }
    // Keeps a connection as long as this build of the component: connect a
    // model signal to `rebuild()` with it.
    void keep(Connection connection);
    std::function<void()> rebuild() const;

    ScrollProxy scrollProxy() const;
    // Puts work on the main queue once the tree has next been drawn: for
    // what the frame being made does not show, so that it does not hold the
    // frame up. Work given after the tree is gone, or left when it goes, is
    // dropped. The function may be kept in closures.
    std::function<void(std::function<void()>)> afterDraw() const;
    MainQueue& queue() const;
    const Clock& clock() const;

private:
    std::shared_ptr<detail::StateSlotBase>& slot(std::string_view name);
    std::function<void(const std::optional<Animation>&)> changeHandler() const;

    detail::TreeCore& core_;
    detail::ComponentRecord& record_;
    const EnvironmentValues& environment_;
};

template <class T>
State<T> ViewContext::state(std::string_view name, T initial) {
    auto& base = slot(name);
    auto typed = std::dynamic_pointer_cast<detail::StateSlot<T>>(base);
    if (!typed) {
        typed = std::make_shared<detail::StateSlot<T>>(std::move(initial));
        typed->changed = changeHandler();
        base = typed;
    }
    return State<T>(typed, typed->value);
}

// The node of a component: builds its body where it stands. A component's
// identity includes its type, so another type at the same place starts anew.
class ComponentNodeBase : public Node {
public:
    Element* build(BuildContext& context, const BuildScope& scope) const override;
    std::string_view kindName() const override { return "component"; }

protected:
    virtual View body(ViewContext& context) const = 0;
    virtual std::uint64_t typeHash() const = 0;
};

template <Component T>
class ComponentNode final : public ComponentNodeBase {
public:
    explicit ComponentNode(T value) : value_(std::move(value)) {}

protected:
    View body(ViewContext& context) const override {
        if constexpr (requires { value_.body(context); }) {
            return View(value_.body(context));
        } else {
            (void)context;
            return View(value_.body());
        }
    }
    std::uint64_t typeHash() const override { return typeid(T).hash_code(); }

private:
    T value_;
};

template <Component T>
View::View(T component) : node_(std::make_shared<ComponentNode<T>>(std::move(component))) {}

}  // namespace tovira::kit
