/*
 * Carries key events both ways between the X server and the program. A watch thread turns raw
 * events into KeyEvents and passes them through the main queue to the monitors; typed text goes
 * from code points to keysyms to keycodes to XTest transitions. The two directions meet in
 * posted_, filled before a transition is sent and emptied as events come back, so that our own
 * keys can be told apart. The layout and modifier tables are filled before the thread starts and
 * stay fixed. postingMutex_ guards the posting connection and the borrowed keycodes, postedMutex_
 * only posted_.
 */
#include "platform/linux/desktop/x11_key_events.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovira {

// Held by shared_ptr, because an event waiting in the main queue may run after the X11KeyEvents is
// gone.
struct X11KeyEvents::Monitors {
    // Main thread only.
    std::map<MonitorToken, std::pair<Mask, Handler>> entries;
    // Tokens count up from 1 and are not reused, so removing an old token twice cannot hit a newer
    // monitor.
    MonitorToken last = 0;

    void dispatch(const KeyEvent& event) {
        // An event belongs to exactly one mask, and monitors are matched by equality: key and
        // mouse presses share one, modifier changes have the other.
        const Mask mask = event.type == KeyEvent::Type::flagsChanged ? Mask::flagsChanged : Mask::keyAndMouseDown;
        // A handler may add or remove monitors: walk a copy, and skip those
        // removed meanwhile.
        std::vector<MonitorToken> tokens;
        for (const auto& [token, entry] : entries) {
            if (entry.first == mask) tokens.push_back(token);
        }
        for (MonitorToken token : tokens) {
            auto found = entries.find(token);
            if (found == entries.end()) continue;
            // The handler is copied out because it may remove its own monitor, which would destroy
            // the function while it runs.
            Handler handler = found->second.second;
            handler(event);
        }
    }
};

struct X11KeyEvents::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

namespace {

// How long a posted transition waits for its event. One that never came back would otherwise mark
// a later XTest event of another program as ours.
constexpr auto postedLifetime = std::chrono::seconds(2);

// The keysym that types `codePoint`: Latin-1 keysyms are the code points
// themselves, every other character has its Unicode keysym.
unsigned long keysymFor(char32_t codePoint) {
    if (codePoint == U'\n' || codePoint == U'\r') return XK_Return;
    if (codePoint == U'\t') return XK_Tab;
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff)) return codePoint;
    // For example U+20AC becomes the keysym 0x010020AC.
    return 0x01000000UL | codePoint;
}

// Joins surrogate pairs and drops lone surrogates. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
// = 0x1F600.
std::vector<char32_t> codePoints(std::u16string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff) {
            out.push_back(0x10000 + ((unit - 0xd800) << 10) + (text[i + 1] - 0xdc00));
            ++i;
        } else if (unit < 0xd800 || unit > 0xdfff) {
            out.push_back(unit);
        }
    }
    return out;
}

}  // namespace

X11KeyEvents::X11KeyEvents(std::optional<std::string> display, MainQueue& main, Logger log)
    : main_(main), log_(std::move(log)), monitors_(std::make_shared<Monitors>()) {
    if (!display || display->empty()) return;
    posting_ = std::make_unique<Connection>();
    posting_->display = XOpenDisplay(display->c_str());
    watching_ = std::make_unique<Connection>();
    watching_->display = XOpenDisplay(display->c_str());
    if (!posting_->display || !watching_->display) {
        // One connection without the other is not kept: both are dropped, and the object stays
        // inert.
        log_.error("The X server %s cannot be reached: no dictation key", display->c_str());
        posting_.reset();
        watching_.reset();
        return;
    }
    Display* post = posting_->display;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(post, &event, &error, &major, &minor)) {
        log_.error("The X server has no XTest: no typing");
        // Only posting is lost here; watching goes on, so monitors can still receive events.
        posting_.reset();
    }

    Display* watch = watching_->display;
    int opcode = 0;
    int xiMajor = 2, xiMinor = 2;
    if (!XQueryExtension(watch, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(watch, &xiMajor, &xiMinor) != Success) {
        log_.error("The X server has no XInput 2: no dictation key");
        watching_.reset();
        return;
    }

    int deviceCount = 0;
    if (XIDeviceInfo* devices = XIQueryDevice(watch, XIAllDevices, &deviceCount)) {
        for (int i = 0; i < deviceCount; ++i) {
            // Raw events name this device as their source when XTest made them. If none is found
            // the id stays -1 and no event counts as synthetic.
            if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST")) xtestDevice_ = devices[i].deviceid;
        }
        XIFreeDeviceInfo(devices);
    }

    // The layout as it is now: which keycode types which keysym, which
    // keycodes carry nothing, and which are modifiers.
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(watch, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(watch, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    held_.assign(256, false);
    for (int code = minCode; map && code <= maxCode; ++code) {
        // The map is one row of perCode keysyms per keycode: with minCode 8 and perCode 7, keycode
        // 38 starts at index 30 * 7 = 210.
        const KeySym* syms = map + (code - minCode) * perCode;
        bool any = false;
        for (int level = 0; level < perCode; ++level) any = any || syms[level] != NoSymbol;
        if (!any) {
            spare_.push_back(unsigned(code));
            continue;
        }
        // Only the plain and the Shift level are used, since postKey can press no other modifier.
        // try_emplace keeps the first place found, so a symbol on both levels of a key is typed
        // without Shift.
        for (int level = 0; level < std::min(perCode, 2); ++level) {
            if (syms[level] != NoSymbol) layout_.try_emplace(syms[level], unsigned(code), level == 1);
        }
        ModifierRole role;
        // The first level decides the role. Control reports as command and Super as control; AltGr
        // (ISO_Level3_Shift) counts as the right option key.
        switch (syms[0]) {
        case XK_Control_L: role = {KeyEvent::leftCommandKey, KeyEvent::command | KeyEvent::leftCommandBit}; break;
        case XK_Control_R: role = {KeyEvent::rightCommandKey, KeyEvent::command | KeyEvent::rightCommandBit}; break;
        case XK_Alt_L:
        case XK_Meta_L: role = {KeyEvent::leftOptionKey, KeyEvent::option | KeyEvent::leftOptionBit}; break;
        case XK_Alt_R:
        case XK_Meta_R:
        case XK_ISO_Level3_Shift: role = {KeyEvent::rightOptionKey, KeyEvent::option | KeyEvent::rightOptionBit}; break;
        case XK_Shift_L: role = {KeyEvent::leftShiftKey, KeyEvent::shift}; break;
        case XK_Shift_R: role = {KeyEvent::rightShiftKey, KeyEvent::shift}; break;
        case XK_Super_L: role = {KeyEvent::leftControlKey, KeyEvent::control}; break;
        case XK_Super_R: role = {KeyEvent::rightControlKey, KeyEvent::control}; break;
        case XK_Caps_Lock: role = {KeyEvent::capsLockKey, KeyEvent::capsLock}; break;
        default: break;
        }
        // Ordinary keys keep the default role with no flags and stay out of the table.
        if (role.flags) roles_.emplace(unsigned(code), role);
    }
    if (map) XFree(map);

    char keys[32] = {};
    XQueryKeymap(watch, keys);
    // One bit per keycode: 37 is bit 5 of byte 4. Without this start state, a modifier already
    // down would be missing from the flags until pressed again.
    for (unsigned code = 0; code < 256; ++code) held_[code] = keys[code / 8] & (1 << (code % 8));

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(watch, DefaultRootWindow(watch), &mask, 1);
    XSync(watch, False);

    // The thread sleeps in poll without a timeout, so the destructor needs this pipe to wake it.
    if (pipe2(wakeFd_, O_CLOEXEC | O_NONBLOCK) != 0) {
        watching_.reset();
        return;
    }
    // Started last, because it reads the fields filled above; the destructor joins it before they
    // go.
    thread_ = std::thread([this, opcode] {
        Display* d = watching_->display;
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        for (;;) {
            // Xlib may already have read events into its own queue, where poll on the socket
            // cannot see them, so the queue is emptied before sleeping.
            while (XPending(d)) {
                XEvent event;
                XNextEvent(d, &event);
                XGenericEventCookie* cookie = &event.xcookie;
                // Other extensions send GenericEvent too, hence the opcode check. Data fetched
                // here must be freed below.
                if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(d, cookie)) continue;
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                handleRaw(cookie->evtype, unsigned(raw->detail), raw->sourceid);
                XFreeEventData(d, cookie);
            }
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (fds[0].revents & (POLLERR | POLLHUP)) return;
        }
    });
}

X11KeyEvents::~X11KeyEvents() {
    if (thread_.joinable()) {
        const char wake = 1;
        [[maybe_unused]] auto written = write(wakeFd_[1], &wake, 1);
        // The thread must end before the members it uses, the watching connection among them, are
        // destroyed.
        thread_.join();
    }
    for (int fd : wakeFd_) {
        if (fd >= 0) close(fd);
    }
    std::lock_guard lock(postingMutex_);
    if (posting_ && !borrowed_.empty()) {
        for (const auto& [code, keysym] : borrowed_) {
            // Borrowed keycodes go back to carrying nothing, so the server's keyboard map does not
            // keep our characters.
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(posting_->display, int(code), 2, none, 1);
        }
        XSync(posting_->display, False);
    }
}

// Needs both directions: without XTest this is false although monitors can still be added.
bool X11KeyEvents::isTrusted() const { return posting_ && watching_ && thread_.joinable(); }

std::optional<KeyEvents::MonitorToken> X11KeyEvents::addMonitor(Mask mask, Handler handler) {
    if (!watching_) return std::nullopt;
    const MonitorToken token = ++monitors_->last;
    monitors_->entries.emplace(token, std::make_pair(mask, std::move(handler)));
    return token;
}

void X11KeyEvents::removeMonitor(MonitorToken token) { monitors_->entries.erase(token); }

// Joins the flags of all held modifiers, so with both Shifts down, releasing one leaves shift set.
// Caps Lock counts while its key is down, not while the lock is on.
std::uint64_t X11KeyEvents::flagsOf(const std::vector<bool>& held) const {
    std::uint64_t flags = 0;
    for (const auto& [code, role] : roles_) {
        if (code < held.size() && held[code]) flags |= role.flags;
    }
    return flags;
}

// Asks the server instead of reading held_, which belongs to the watch thread. Gives 0 when
// posting is unavailable.
std::uint64_t X11KeyEvents::currentModifierFlags() const {
    std::lock_guard lock(postingMutex_);
    if (!posting_) return 0;
    char keys[32] = {};
    XQueryKeymap(posting_->display, keys);
    std::vector<bool> held(256, false);
    for (unsigned code = 0; code < 256; ++code) held[code] = keys[code / 8] & (1 << (code % 8));
    return flagsOf(held);
}

// Uses up one posted entry per event, so a key posted twice matches two events. Entries stand in
// posting order, so the outdated ones are at the front.
bool X11KeyEvents::takePosted(unsigned keycode, bool press) {
    std::lock_guard lock(postedMutex_);
    const auto now = std::chrono::steady_clock::now();
    while (!posted_.empty() && now - posted_.front().at > postedLifetime) posted_.pop_front();
    auto found = std::find_if(posted_.begin(), posted_.end(),
                              [&](const Posted& p) { return p.keycode == keycode && p.press == press; });
    if (found == posted_.end()) return false;
    posted_.erase(found);
    return true;
}

// Runs on the watch thread. For a button event `keycode` is the button number.
void X11KeyEvents::handleRaw(int type, unsigned keycode, int sourceDevice) {
    KeyEvent event;
    if (type == XI_RawButtonPress) {
        // Buttons 4 to 7 are the wheel: scrolling presses no button.
        if (keycode >= 4 && keycode <= 7) return;
        event.type = KeyEvent::Type::mouseDown;
        event.modifierFlags = flagsOf(held_);
    } else {
        const bool press = type == XI_RawKeyPress;
        // The device is tested first, so a real press of the same key does not use up a posted
        // entry. This comes before the return for ordinary releases, whose entries must be used up
        // too.
        event.synthetic = sourceDevice == xtestDevice_ && takePosted(keycode, press);
        // Updated before the flags are computed: a modifier's press already includes its own flag,
        // its release no longer does.
        if (keycode < held_.size()) held_[keycode] = press;
        event.modifierFlags = flagsOf(held_);
        if (auto role = roles_.find(keycode); role != roles_.end()) {
            event.type = KeyEvent::Type::flagsChanged;
            event.keyCode = role->second.keyCode;
        } else if (press) {
            event.type = KeyEvent::Type::keyDown;
        } else {
            return;
        }
    }
    // The queued call holds no `this` and no ownership; if the monitors are gone by then, the
    // event is dropped.
    std::weak_ptr<Monitors> monitors = monitors_;
    main_.async([monitors, event] {
        if (auto alive = monitors.lock()) alive->dispatch(event);
    });
}

// Tries the layout, then the characters already borrowed, and only then changes the server's map.
// The bool says whether Shift is needed.
std::optional<std::pair<unsigned, bool>> X11KeyEvents::keyFor(unsigned long keysym) {
    if (auto found = layout_.find(keysym); found != layout_.end()) return found->second;
    for (const auto& [code, mapped] : borrowed_) {
        if (mapped == keysym) return std::make_pair(code, false);
    }
    if (spare_.empty()) return std::nullopt;
    unsigned code = 0;
    if (borrowed_.size() < spare_.size()) {
        code = *std::find_if(spare_.begin(), spare_.end(), [&](unsigned c) { return !borrowed_.count(c); });
    } else {
        // All spares are in use, so the one mapped longest ago is taken: with three spares, the
        // fourth new character replaces the first. Typing a borrowed character again does not
        // renew its place.
        code = borrowOrder_.front();
        borrowOrder_.pop_front();
    }
    // The same keysym on both levels makes the character independent of Shift.
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(posting_->display, int(code), 2, syms, 1);
    // Waits until the server has the new mapping before the key that relies on it is posted.
    XSync(posting_->display, False);
    borrowed_[code] = keysym;
    borrowOrder_.push_back(code);
    return std::make_pair(code, false);
}

void X11KeyEvents::postTransition(unsigned keycode, bool press) {
    {
        // Recorded before sending, since the watch thread may see the event before the call below
        // returns.
        std::lock_guard lock(postedMutex_);
        posted_.push_back({keycode, press, std::chrono::steady_clock::now()});
    }
    XTestFakeKeyEvent(posting_->display, keycode, press ? True : False, CurrentTime);
}

// Shift is pressed first and released last. Each transition is recorded on its own, so a shifted
// key leaves four entries.
void X11KeyEvents::postKey(unsigned keycode, bool shifted) {
    const auto shift = layout_.find(XK_Shift_L);
    const bool withShift = shifted && shift != layout_.end();
    if (withShift) postTransition(shift->second.first, true);
    postTransition(keycode, true);
    postTransition(keycode, false);
    if (withShift) postTransition(shift->second.first, false);
}

bool X11KeyEvents::typeText(std::u16string_view text) {
    std::lock_guard lock(postingMutex_);
    if (!posting_) return false;
    for (char32_t codePoint : codePoints(text)) {
        auto key = keyFor(keysymFor(codePoint));
        // Characters before this one have already been posted, so false can mean that part of the
        // text was typed.
        if (!key) {
            log_.error("No keycode is free to type U+%04X", unsigned(codePoint));
            return false;
        }
        postKey(key->first, key->second);
    }
    XSync(posting_->display, False);
    return true;
}

// Posts Ctrl+V, or Ctrl+Shift+V for a terminal, releasing in the reverse order.
bool X11KeyEvents::postPaste(bool terminal) {
    std::lock_guard lock(postingMutex_);
    if (!posting_) return false;
    const auto control = layout_.find(XK_Control_L);
    const auto shift = layout_.find(XK_Shift_L);
    const auto v = layout_.find(XK_v);
    // Every key is looked up before the first is pressed, so a missing one cannot leave a modifier
    // held down.
    if (control == layout_.end() || v == layout_.end() || (terminal && shift == layout_.end())) return false;
    postTransition(control->second.first, true);
    if (terminal) postTransition(shift->second.first, true);
    postTransition(v->second.first, true);
    postTransition(v->second.first, false);
    if (terminal) postTransition(shift->second.first, false);
    postTransition(control->second.first, false);
    XSync(posting_->display, False);
    return true;
}

}  // namespace tovira
