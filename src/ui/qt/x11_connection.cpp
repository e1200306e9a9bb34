/*
 * Speaks to the X server through libxcb functions looked up at run time. An X11Connection either
 * borrows Qt's connection or owns a separate one, and its methods work on that connection and the
 * root window found with it. Queries send a request, wait for the reply, copy what they need and
 * free it; setters and messages are only queued, so callers finish with flush() or sync(). To
 * watch the server, select events first, then wait on the file descriptor and drain with
 * takeEvents(). The function at the end combines these calls to keep a window on all desktops.
 */
#include "ui/qt/x11_connection.h"

#include "ui/qt/qt_keywords.h"

#include <QGuiApplication>

#include <dlfcn.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tovira::qt {

namespace {

// The XInput extension, whose two requests used here are written out by
// hand: Qt carries its own copy of libxcb-xinput, so none is there to load.
// libxcb keeps the extension's number for the connection in it.
xcb_extension_t inputExtension = {"XInputExtension", 0};
// Numbers fixed by the protocol, not settings. The raw press number serves twice: as a bit
// position in the selection mask and as the event type compared in takeEvents().
constexpr std::uint8_t selectEventsRequest = 46;
constexpr std::uint8_t queryVersionRequest = 47;
constexpr std::uint16_t allMasterDevices = 1;
constexpr std::uint16_t rawButtonPressEvent = 15;

}  // namespace

// The few xcb calls made, looked up in the copy of libxcb already loaded.
struct X11Connection::Library {
    // decltype only takes the type from the header and does not evaluate the name, so these fields
    // create no link-time need for libxcb.
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_change_property) changeProperty = nullptr;
    decltype(&xcb_get_property) getProperty = nullptr;
    decltype(&xcb_get_property_reply) getPropertyReply = nullptr;
    decltype(&xcb_get_property_value) propertyValue = nullptr;
    decltype(&xcb_get_property_value_length) propertyValueLength = nullptr;
    decltype(&xcb_send_event) sendEvent = nullptr;
    decltype(&xcb_flush) flush = nullptr;
    decltype(&xcb_get_setup) getSetup = nullptr;
    decltype(&xcb_setup_roots_iterator) rootsIterator = nullptr;
    decltype(&xcb_get_selection_owner) getSelectionOwner = nullptr;
    decltype(&xcb_get_selection_owner_reply) getSelectionOwnerReply = nullptr;
    decltype(&xcb_query_extension) queryExtension = nullptr;
    decltype(&xcb_query_extension_reply) queryExtensionReply = nullptr;
    decltype(&xcb_connect) connect = nullptr;
    decltype(&xcb_disconnect) disconnect = nullptr;
    decltype(&xcb_connection_has_error) hasError = nullptr;
    decltype(&xcb_get_file_descriptor) fileDescriptor = nullptr;
    decltype(&xcb_poll_for_event) pollForEvent = nullptr;
    decltype(&xcb_change_window_attributes) changeWindowAttributes = nullptr;
    decltype(&xcb_query_tree) queryTree = nullptr;
    decltype(&xcb_query_tree_reply) queryTreeReply = nullptr;
    decltype(&xcb_query_tree_children) treeChildren = nullptr;
    decltype(&xcb_query_tree_children_length) treeChildrenLength = nullptr;
    decltype(&xcb_get_geometry) getGeometry = nullptr;
    decltype(&xcb_get_geometry_reply) getGeometryReply = nullptr;
    decltype(&xcb_get_window_attributes) getWindowAttributes = nullptr;
    decltype(&xcb_get_window_attributes_reply) getWindowAttributesReply = nullptr;
    decltype(&xcb_send_request) sendRequest = nullptr;
    decltype(&xcb_wait_for_reply) waitForReply = nullptr;
    decltype(&xcb_get_input_focus) getInputFocus = nullptr;
    decltype(&xcb_get_input_focus_reply) getInputFocusReply = nullptr;

    // The lookup runs once, on first use, and its outcome is kept, failure included: if libxcb is
    // not loaded at that time, later calls return null as well. The handle is not closed, so the
    // function pointers stay valid.
    static const Library* loaded() {
        static const std::optional<Library> library = []() -> std::optional<Library> {
            // RTLD_NOLOAD gives a handle only if the library is already in the process. Loading a
            // second copy would be wrong here, as Qt's connection must be used with the code that
            // created it.
            void* handle = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
            if (!handle) return std::nullopt;
            Library l;
            bool complete = true;
            auto find = [&](auto& function, const char* name) {
                // The target type comes from the field passed in, so each name must be paired with
                // the field of the same function; the compiler cannot check the string.
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
                complete = complete && function;
            };
            find(l.internAtom, "xcb_intern_atom");
            find(l.internAtomReply, "xcb_intern_atom_reply");
            find(l.changeProperty, "xcb_change_property");
            find(l.getProperty, "xcb_get_property");
            find(l.getPropertyReply, "xcb_get_property_reply");
            find(l.propertyValue, "xcb_get_property_value");
            find(l.propertyValueLength, "xcb_get_property_value_length");
            find(l.sendEvent, "xcb_send_event");
            find(l.flush, "xcb_flush");
            find(l.getSetup, "xcb_get_setup");
            find(l.rootsIterator, "xcb_setup_roots_iterator");
            find(l.getSelectionOwner, "xcb_get_selection_owner");
            find(l.getSelectionOwnerReply, "xcb_get_selection_owner_reply");
            find(l.queryExtension, "xcb_query_extension");
            find(l.queryExtensionReply, "xcb_query_extension_reply");
            find(l.connect, "xcb_connect");
            find(l.disconnect, "xcb_disconnect");
            find(l.hasError, "xcb_connection_has_error");
            find(l.fileDescriptor, "xcb_get_file_descriptor");
            find(l.pollForEvent, "xcb_poll_for_event");
            find(l.changeWindowAttributes, "xcb_change_window_attributes");
            find(l.queryTree, "xcb_query_tree");
            find(l.queryTreeReply, "xcb_query_tree_reply");
            find(l.treeChildren, "xcb_query_tree_children");
            find(l.treeChildrenLength, "xcb_query_tree_children_length");
            find(l.getGeometry, "xcb_get_geometry");
            find(l.getGeometryReply, "xcb_get_geometry_reply");
            find(l.getWindowAttributes, "xcb_get_window_attributes");
            find(l.getWindowAttributesReply, "xcb_get_window_attributes_reply");
            find(l.sendRequest, "xcb_send_request");
            find(l.waitForReply, "xcb_wait_for_reply");
            find(l.getInputFocus, "xcb_get_input_focus");
            find(l.getInputFocusReply, "xcb_get_input_focus_reply");
            // One missing function rejects the whole table, so the methods can call its entries
            // without null checks.
            if (!complete) return std::nullopt;
            return l;
        }();
        return library ? &*library : nullptr;
    }
};

// Yields nothing when there is no application object, when Qt runs on another platform than X11,
// or when libxcb's functions are not all found.
std::optional<X11Connection> X11Connection::ofApplication() {
    auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!application || !application->connection()) return std::nullopt;
    const Library* library = Library::loaded();
    if (!library) return std::nullopt;
    xcb_connection_t* connection = application->connection();
    const xcb_screen_t* screen = library->rootsIterator(library->getSetup(connection)).data;
    if (!screen) return std::nullopt;
    // No owner is passed along, because the connection belongs to Qt and must not be disconnected
    // from here. The result is usable only while the application lives.
    return X11Connection(*library, connection, screen->root);
}

std::optional<X11Connection> X11Connection::openSeparate() {
    // Refuses unless Qt itself runs on X11, so that a stray display is not opened under another
    // platform. It also means that the function table below is present.
    if (!ofApplication()) return std::nullopt;
    const Library* library = Library::loaded();
    // The display Qt opened, named as it found it.
    int screenNumber = 0;
    xcb_connection_t* connection = library->connect(nullptr, &screenNumber);
    if (!connection) return std::nullopt;
    // Takes ownership before the error check, because xcb_connect returns an object even when
    // connecting failed, and that object needs disconnecting too.
    std::shared_ptr<void> owned(connection, [library](void* c) { library->disconnect(static_cast<xcb_connection_t*>(c)); });
    if (library->hasError(connection)) return std::nullopt;
    xcb_screen_iterator_t screens = library->rootsIterator(library->getSetup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) {
        ++screens.data;
        --screens.rem;
    }
    if (!screens.rem || !screens.data) return std::nullopt;
    return X11Connection(*library, connection, screens.data->root, std::move(owned));
}

// Costs a round trip on each call, as nothing is cached. The 0 passed for only-if-exists makes the
// server create an unknown name, so a result of 0 means that no reply came.
std::uint32_t X11Connection::atom(std::string_view name) const {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    const auto cookie = library_->internAtom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = library_->internAtomReply(c, cookie, nullptr);
    if (!reply) return 0;
    const std::uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Replaces the old value with one 32-bit number. The change waits in the output buffer until
// something flushes it.
void X11Connection::setCardinal(std::uint32_t window, std::string_view property, std::uint32_t value) const {
    library_->changeProperty(static_cast<xcb_connection_t*>(connection_), XCB_PROP_MODE_REPLACE, window, atom(property),
                             XCB_ATOM_CARDINAL, 32, 1, &value);
}

// Replaces the whole list: atoms already there are lost unless the caller includes them, and an
// empty vector leaves an empty property.
void X11Connection::setAtoms(std::uint32_t window, std::string_view property, const std::vector<std::uint32_t>& atoms) const {
    library_->changeProperty(static_cast<xcb_connection_t*>(connection_), XCB_PROP_MODE_REPLACE, window, atom(property),
                             XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

std::vector<std::uint32_t> X11Connection::listProperty(std::uint32_t window, std::string_view property) const {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    // The limit counts 32-bit units, so up to 16384 bytes are read and a longer property is cut
    // off there.
    const auto cookie = library_->getProperty(c, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    xcb_get_property_reply_t* reply = library_->getPropertyReply(c, cookie, nullptr);
    if (!reply) return {};
    std::vector<std::uint32_t> values;
    // A missing property has format 0, and 8- or 16-bit data does not fit the result, so both give
    // an empty list.
    if (reply->format == 32) {
        // The length is in bytes: 12 bytes make 3 values.
        const auto count = static_cast<std::size_t>(library_->propertyValueLength(reply)) / 4;
        values.resize(count);
        if (count) std::memcpy(values.data(), library_->propertyValue(reply), count * 4);
    }
    std::free(reply);
    return values;
}

void X11Connection::sendToRoot(std::uint32_t window, std::string_view type, const std::vector<std::uint32_t>& data) const {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(type);
    // A 32-bit client message has five slots. Extra values are dropped and unfilled slots stay
    // zero from the initialisation above: two values leave slots 2 to 4 at 0.
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.data.data32[i] = data[i];
    // Sent to the root window with the substructure masks, which is where a window manager listens
    // for such requests; `window` only names the one concerned.
    library_->sendEvent(static_cast<xcb_connection_t*>(connection_), 0, root_,
                        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                        reinterpret_cast<const char*>(&event));
}

void X11Connection::flush() const { library_->flush(static_cast<xcb_connection_t*>(connection_)); }

std::uint32_t X11Connection::selectionOwner(std::string_view selection) const {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    xcb_get_selection_owner_reply_t* reply =
        library_->getSelectionOwnerReply(c, library_->getSelectionOwner(c, atom(selection)), nullptr);
    // Callers cannot tell a failed request from a selection without an owner, as both give 0.
    if (!reply) return 0;
    const std::uint32_t owner = reply->owner;
    std::free(reply);
    return owner;
}

std::optional<std::uint8_t> X11Connection::firstEvent(std::string_view name) const {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    xcb_query_extension_reply_t* reply = library_->queryExtensionReply(
        c, library_->queryExtension(c, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    if (!reply) return std::nullopt;
    // The server assigns this base number at run time, so it has to be asked for; an absent
    // extension gives no value rather than 0.
    const std::optional<std::uint8_t> first = reply->present ? std::optional(reply->first_event) : std::nullopt;
    std::free(reply);
    return first;
}

// The first successful call checks the extension and its version and stores the opcode; later
// calls go straight to the selection. A failed check stores nothing, so the next call tries again.
// True means that the request was sent, not that the server accepted it.
bool X11Connection::selectRawButtonPresses(bool selected) {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    if (!inputOpcode_) {
        // libxcb closes a connection that sends a request of an extension
        // the server lacks: asked first.
        constexpr std::string_view name = "XInputExtension";
        xcb_query_extension_reply_t* present = library_->queryExtensionReply(
            c, library_->queryExtension(c, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        // Zero stands for an absent extension or a missing reply. Freeing a null reply is
        // harmless, so both cases share the path below.
        const std::uint8_t opcode = present && present->present ? present->major_opcode : 0;
        std::free(present);
        if (!opcode) return false;
        // The server hears of the version a client speaks before any other
        // request of version 2, and sends raw events through grabs from 2.1 on.
        struct {
            std::uint8_t major, minor;
            // The leading zeros are the opcode and length fields, which libxcb fills in when
            // sending; the last two numbers announce version 2.2.
            std::uint16_t length, majorVersion, minorVersion;
        } query{0, 0, 0, 2, 2};
        // xcb_send_request may use the two entries before the vector it is given, so two empty
        // ones precede the real data and `parts + 2` is passed.
        iovec parts[3] = {{}, {}, {&query, sizeof query}};
        const xcb_protocol_request_t request{.count = 1, .ext = &inputExtension, .opcode = queryVersionRequest, .isvoid = 0};
        // Checked, so that an error ends the wait below with null instead of turning up later
        // among the events.
        const unsigned sequence = library_->sendRequest(c, XCB_REQUEST_CHECKED, parts + 2, &request);
        auto* version = static_cast<std::uint8_t*>(library_->waitForReply(c, sequence, nullptr));
        if (!version) return false;
        std::uint16_t major = 0, minor = 0;
        // The reply starts with an 8-byte header, so the major version lies at byte 8 and the
        // minor at byte 10. memcpy reads them without alignment concerns.
        std::memcpy(&major, version + 8, 2);
        std::memcpy(&minor, version + 10, 2);
        std::free(version);
        // Version 2.0 is turned down and 2.1 is the lowest accepted.
        if (major < 2 || (major == 2 && minor < 1)) return false;
        inputOpcode_ = opcode;
    }
    // The layout is the wire format: 12 bytes of request, then one 8-byte mask entry, 20 in all
    // with no padding between fields. The mask length counts 4-byte units, hence 1. Selecting sets
    // bit 15 (0x8000); an empty mask ends the selection.
    struct {
        std::uint8_t major, minor;
        std::uint16_t length;
        std::uint32_t window;
        std::uint16_t maskCount, pad;
        std::uint16_t device, maskLength;
        std::uint32_t mask;
    } select{0, 0, 0, root_, 1, 0, allMasterDevices, 1, selected ? 1u << rawButtonPressEvent : 0u};
    iovec parts[3] = {{}, {}, {&select, sizeof select}};
    const xcb_protocol_request_t request{.count = 1, .ext = &inputExtension, .opcode = selectEventsRequest, .isvoid = 1};
    library_->sendRequest(c, 0, parts + 2, &request);
    library_->flush(c);
    return true;
}

// The focus itself is not wanted. The server handles a connection's requests in order, so once
// this reply is in, the earlier ones have been processed.
void X11Connection::sync() const {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    std::free(library_->getInputFocusReply(c, library_->getInputFocus(c), nullptr));
}

std::optional<X11Connection::Tree> X11Connection::tree(std::uint32_t window) const {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    xcb_query_tree_reply_t* reply = library_->queryTreeReply(c, library_->queryTree(c, window), nullptr);
    if (!reply) return std::nullopt;
    const xcb_window_t* children = library_->treeChildren(reply);
    // The children pointer leads into the reply, so the list is copied before the reply is freed.
    Tree tree{.parent = reply->parent,
              .children = std::vector<std::uint32_t>(children, children + library_->treeChildrenLength(reply))};
    std::free(reply);
    return tree;
}

std::optional<kit::Rect> X11Connection::outerGeometry(std::uint32_t window) const {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    xcb_get_geometry_reply_t* reply = library_->getGeometryReply(c, library_->getGeometry(c, window), nullptr);
    if (!reply) return std::nullopt;
    // X reports the size without the border, while x and y give the border's outer corner in the
    // parent. Width 300 with a border of 2 therefore gives 304.
    const double border = 2.0 * reply->border_width;
    const kit::Rect rect{{double(reply->x), double(reply->y)}, {reply->width + border, reply->height + border}};
    std::free(reply);
    return rect;
}

std::optional<X11Connection::Attributes> X11Connection::attributes(std::uint32_t window) const {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    xcb_get_window_attributes_reply_t* reply =
        library_->getWindowAttributesReply(c, library_->getWindowAttributes(c, window), nullptr);
    if (!reply) return std::nullopt;
    // Viewable is stricter than mapped: a mapped window inside an unmapped parent does not count.
    const Attributes attributes{.viewable = reply->map_state == XCB_MAP_STATE_VIEWABLE,
                                .overrideRedirect = reply->override_redirect != 0,
                                .inputOnly = reply->_class == XCB_WINDOW_CLASS_INPUT_ONLY};
    std::free(reply);
    return attributes;
}

// The mask replaces what this connection had selected on the window before. On Qt's own connection
// that would include Qt's selection, so events Qt needs must be in the mask there.
void X11Connection::selectEvents(std::uint32_t window, std::uint32_t mask) const {
    library_->changeWindowAttributes(static_cast<xcb_connection_t*>(connection_), window, XCB_CW_EVENT_MASK, &mask);
}

// For waiting only. Reading a reply can also bring events into libxcb's queue, so takeEvents() may
// have some even when the descriptor is not readable.
int X11Connection::fileDescriptor() const {
    return library_->fileDescriptor(static_cast<xcb_connection_t*>(connection_));
}

// Empties the queue without blocking and returns the events in order of arrival. Each raw event is
// freed once its fields are copied.
std::vector<X11Connection::Event> X11Connection::takeEvents() const {
    std::vector<Event> events;
    while (xcb_generic_event_t* generic = library_->pollForEvent(static_cast<xcb_connection_t*>(connection_))) {
        // The top bit marks events sent by another client, so it is masked off: 0x9C and 0x1C both
        // count as 28, a property change. Errors of unchecked requests come through here as type
        // 0.
        Event event{.type = std::uint8_t(generic->response_type & 0x7f), .rawPress = std::nullopt};
        switch (event.type) {
            case XCB_PROPERTY_NOTIFY: {
                const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(generic);
                event.window = event.reportedOn = property->window;
                event.atom = property->atom;
                break;
            }
            // These all begin with the window reported on, then the one told of.
            case XCB_CONFIGURE_NOTIFY:
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_DESTROY_NOTIFY:
            case XCB_REPARENT_NOTIFY:
            case XCB_CIRCULATE_NOTIFY: {
                const auto* structure = reinterpret_cast<const xcb_map_notify_event_t*>(generic);
                event.reportedOn = structure->event;
                event.window = structure->window;
                break;
            }
            case XCB_GE_GENERIC: {
                const auto* extension = reinterpret_cast<const xcb_ge_generic_event_t*>(generic);
                // Generic events are shared by extensions, so both the extension's opcode and the
                // event type must match. Before selectRawButtonPresses() has succeeded there is no
                // opcode and no press is reported.
                if (inputOpcode_ && extension->extension == inputOpcode_ && extension->event_type == rawButtonPressEvent) {
                    std::uint32_t button = 0;
                    // The button number lies at byte 16 of the raw event, after the header, event
                    // type, device and time.
                    std::memcpy(&button, reinterpret_cast<const std::uint8_t*>(generic) + 16, 4);
                    event.rawPress = button;
                }
                break;
            }
            // Other kinds are still returned, carrying just their type.
            default: break;
        }
        events.push_back(event);
        std::free(generic);
    }
    return events;
}

// An xcb connection does not recover from an error, so once this is true the object is of no
// further use.
bool X11Connection::isBroken() const { return library_->hasError(static_cast<xcb_connection_t*>(connection_)) != 0; }

// Does nothing for a zero window or when Qt is not on X11. The state is written both as properties
// and as messages because the window may or may not be mapped yet.
void keepOnEveryWorkspace(std::uint32_t window) {
    const auto x11 = X11Connection::ofApplication();
    if (!x11 || !window) return;
    constexpr std::uint32_t everyDesktop = 0xFFFFFFFF;
    constexpr std::uint32_t add = 1;
    // As properties, for the window manager to read when the window is
    // mapped; Qt keeps state atoms it did not set itself.
    std::vector<std::uint32_t> states = x11->listProperty(window, "_NET_WM_STATE");
    // setAtoms replaces the list, so the new states are added to those read from the window,
    // skipping ones already present; repeated calls do not grow it.
    for (const char* name : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const std::uint32_t atom = x11->atom(name);
        if (std::find(states.begin(), states.end(), atom) == states.end()) states.push_back(atom);
    }
    x11->setAtoms(window, "_NET_WM_STATE", states);
    x11->setCardinal(window, "_NET_WM_DESKTOP", everyDesktop);
    // And as requests, for a window that is mapped already.
    x11->sendToRoot(window, "_NET_WM_DESKTOP", {everyDesktop, 1});
    // One state message carries at most two atoms, so three states take two messages, the second
    // with 0 in the unused place.
    x11->sendToRoot(window, "_NET_WM_STATE",
                    {add, x11->atom("_NET_WM_STATE_STICKY"), x11->atom("_NET_WM_STATE_SKIP_TASKBAR"), 1});
    x11->sendToRoot(window, "_NET_WM_STATE", {add, x11->atom("_NET_WM_STATE_SKIP_PAGER"), 0, 1});
    // The last messages are only queued; without this they could wait until the connection is next
    // flushed.
    x11->flush();
}

}  // namespace tovira::qt
