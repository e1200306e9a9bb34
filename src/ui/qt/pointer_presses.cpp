#include "ui/qt/pointer_presses.h"

#include "ui/qt/qt_keywords.h"

#include <QObject>
#include <QSocketNotifier>

#include <algorithm>

#include "ui/qt/x11_connection.h"

namespace tovira::qt {

namespace {

// Buttons 4 to 7 are the wheel's turns, up, down, left and right.
bool isClick(std::uint32_t button) { return button < 4 || button > 7; }

}  // namespace

struct PointerPresses::Listener final : public QObject {
    Listener(PointerPresses& owner, X11Connection x11) : owner(owner), x11(std::move(x11)) {
        notifier = std::make_unique<QSocketNotifier>(this->x11.fileDescriptor(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [this] { read(); });
    }

    void read() {
        const std::vector<X11Connection::Event> events = x11.takeEvents();
        // A connection the server broke off stays readable for ever.
        if (events.empty() && x11.isBroken()) notifier->setEnabled(false);
        if (!listening) return;
        if (std::any_of(events.begin(), events.end(),
                        [](const auto& event) { return event.rawPress && isClick(*event.rawPress); })) {
            owner.pressed.emit();
        }
    }

    PointerPresses& owner;
    X11Connection x11;
    std::unique_ptr<QSocketNotifier> notifier;
    bool listening = false;
};

PointerPresses::PointerPresses(Private) {}

PointerPresses::~PointerPresses() {
    if (listener_ && listener_->listening) listener_->x11.selectRawButtonPresses(false);
}

std::unique_ptr<PointerPresses> PointerPresses::open() {
    std::optional<X11Connection> x11 = X11Connection::openSeparate();
    if (!x11 || !x11->selectRawButtonPresses(false)) return nullptr;
    auto presses = std::make_unique<PointerPresses>(Private{});
    presses->listener_ = std::make_unique<Listener>(*presses, std::move(*x11));
    return presses;
}

void PointerPresses::setListening(bool listening) {
    if (listening == listener_->listening) return;
    listener_->listening = listening;
    listener_->x11.selectRawButtonPresses(listening);
    if (!listening) return;
    // What the server told before the selection took hold (a click of an
    // earlier listening) is dropped unheard.
    listener_->x11.sync();
    listener_->x11.takeEvents();
}

}  // namespace tovira::qt
