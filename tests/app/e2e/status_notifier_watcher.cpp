/*
 * Serves as the desktop side of tray icons on a given bus: it owns the watcher's name, lets
 * programs register their icons there and lets the caller read or click those icons. A thread
 * started by the constructor runs the bus loop, and sd-bus calls the handlers on that thread. The
 * registered items are shared between it and the callers, under a mutex. Reading a property or
 * clicking goes straight to the item's own service, over a fresh connection for each call.
 */
#include "status_notifier_watcher.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>

namespace tovira::testing {

namespace {

constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* watcherPath = "/StatusNotifierWatcher";
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;

// Returns null on failure. Being a bus client makes the start send the Hello call, which gets the
// connection its unique name; a message bus serves no one without it.
Bus connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    // Owned before the next calls, so an early return releases the connection too.
    Bus owned(bus);
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        return nullptr;
    }
    return owned;
}

// What a call leaves behind, released on every way out. Both releases accept a reply that was
// never filled in.
struct Reply {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* message = nullptr;
    ~Reply() {
        sd_bus_message_unref(message);
        sd_bus_error_free(&error);
    }
};

}  // namespace

// The watcher's methods and properties, called on its thread.
struct WatcherCalls {
    static int registerItem(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* watcher = static_cast<StatusNotifierWatcher*>(data);
        const char* named = nullptr;
        if (sd_bus_message_read(message, "s", &named) < 0) return -EINVAL;
        // An item names its service, or only its path on the caller's connection.
        StatusNotifierWatcher::Item item{named, "/StatusNotifierItem"};
        // A leading slash tells the two forms apart: "/a/Item" sent by ":1.7" becomes service
        // ":1.7" with path "/a/Item", and the signal below then carries ":1.7/a/Item".
        if (named[0] == '/') item = {sd_bus_message_get_sender(message), named};
        {
            // Held only for the insertion, so the signal and the reply go out unlocked.
            std::lock_guard lock(watcher->mutex_);
            watcher->items_.push_back(item);
        }
        const std::string registered = item.service + (named[0] == '/' ? item.path : "");
        sd_bus_emit_signal(sd_bus_message_get_bus(message), watcherPath, watcherName, "StatusNotifierItemRegistered",
                           "s", registered.c_str());
        return sd_bus_reply_method_return(message, "");
    }
    static int registerHost(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "");
    }
    static int items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                     sd_bus_error*) {
        auto* watcher = static_cast<StatusNotifierWatcher*>(data);
        std::lock_guard lock(watcher->mutex_);
        int result = sd_bus_message_open_container(reply, 'a', "s");
        // The first failed append stops the later ones, and its error becomes the result.
        for (const auto& item : watcher->items_) {
            if (result >= 0) result = sd_bus_message_append(reply, "s", item.service.c_str());
        }
        return result < 0 ? result : sd_bus_message_close_container(reply);
    }
    // True whether or not a host has registered, since registerHost keeps no record.
    static int hostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                              sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 1);
    }
    static int protocolVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                               sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }
};

namespace {

// The zero offsets hand the property getters the same pointer as the methods: the watcher given to
// sd_bus_add_object_vtable.
const sd_bus_vtable watcherTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", WatcherCalls::registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", WatcherCalls::registerHost, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", WatcherCalls::items, 0, 0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", WatcherCalls::hostRegistered, 0, 0),
    SD_BUS_PROPERTY("ProtocolVersion", "i", WatcherCalls::protocolVersion, 0, 0),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END};

}  // namespace

// Returns as soon as the thread reports success or failure, or after 60 seconds.
StatusNotifierWatcher::StatusNotifierWatcher(std::string busAddress) : address_(std::move(busAddress)) {
    thread_ = std::thread([this] { serve(); });
    // Up once the name is ours, or never.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!running_ && !stopping_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
    stopping_ = true;
    thread_.join();
}

void StatusNotifierWatcher::serve() {
    Bus bus = connect(address_);
    sd_bus_slot* slot = nullptr;
    // The object is in place before the name is requested, so whoever sees the name can already
    // call it. With no flags, the request fails when another connection owns the name.
    if (!bus || sd_bus_add_object_vtable(bus.get(), &slot, watcherPath, watcherName, watcherTable, this) < 0 ||
        sd_bus_request_name(bus.get(), watcherName, 0) < 0) {
        stopping_ = true;
        return;
    }
    running_ = true;
    while (!stopping_) {
        const int processed = sd_bus_process(bus.get(), nullptr);
        if (processed < 0) break;
        // Waits only when nothing was left to process, and for 50 ms at most, so that the
        // destructor's stop is noticed soon.
        if (processed == 0) sd_bus_wait(bus.get(), 50'000);
    }
    running_ = false;
    sd_bus_slot_unref(slot);
}

// A copy, so the caller can go through it while further items register.
std::vector<StatusNotifierWatcher::Item> StatusNotifierWatcher::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

// Uses its own connection because an sd-bus connection must not be shared between threads, and the
// serving thread is using the other one.
std::optional<std::string> StatusNotifierWatcher::textProperty(const Item& item, const std::string& name) const {
    Bus bus = connect(address_);
    char* text = nullptr;
    Reply reply;
    if (!bus || sd_bus_get_property_string(bus.get(), item.service.c_str(), item.path.c_str(), itemInterface,
                                           name.c_str(), &reply.error, &text) < 0) {
        return std::nullopt;
    }
    // The string is allocated for the caller, so it is copied and then freed here.
    std::string value = text;
    free(text);
    return value;
}

std::optional<std::vector<StatusNotifierWatcher::Pixmap>> StatusNotifierWatcher::iconPixmaps(const Item& item) const {
    Bus bus = connect(address_);
    Reply reply;
    if (!bus || sd_bus_get_property(bus.get(), item.service.c_str(), item.path.c_str(), itemInterface, "IconPixmap",
                                    &reply.error, &reply.message, "a(iiay)") < 0 ||
        sd_bus_message_enter_container(reply.message, 'a', "(iiay)") < 0) {
        return std::nullopt;
    }
    std::vector<Pixmap> pixmaps;
    // Entering gives 0 at the end of the array, so an item with no pixmaps yields an empty list,
    // not nullopt.
    while (sd_bus_message_enter_container(reply.message, 'r', "iiay") > 0) {
        Pixmap pixmap;
        const void* bytes = nullptr;
        std::size_t size = 0;
        // Four bytes a pixel: 22 by 22 must come with 1936 bytes. One pixmap of another size
        // discards the whole answer.
        if (sd_bus_message_read(reply.message, "ii", &pixmap.width, &pixmap.height) < 0 ||
            sd_bus_message_read_array(reply.message, 'y', &bytes, &size) < 0 ||
            size != std::size_t(4 * pixmap.width * pixmap.height)) {
            return std::nullopt;
        }
        pixmaps.push_back(pixmap);
        sd_bus_message_exit_container(reply.message);
    }
    return pixmaps;
}

// Waits for the item's reply; true means the method returned without an error, not that anything
// has appeared on screen yet.
bool StatusNotifierWatcher::click(const Item& item, const std::string& method, int x, int y) const {
    Bus bus = connect(address_);
    Reply reply;
    return bus && sd_bus_call_method(bus.get(), item.service.c_str(), item.path.c_str(), itemInterface,
                                     method.c_str(), &reply.error, &reply.message, "ii", x, y) >= 0;
}

}  // namespace tovira::testing
