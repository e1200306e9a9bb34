/*
 * Answers whether desktop notifications can be shown by asking the D-Bus session bus for the
 * notification service. Status and authorization requests both come down to one check, which
 * connects on first use and keeps the connection until destruction.
 */
#include "platform/linux/desktop/dbus_notifications.h"

#include <systemd/sd-bus.h>

#include <utility>

namespace tovira {
namespace {

constexpr const char* serviceName = "org.freedesktop.Notifications";

// Asks the bus itself: `method` ("NameHasOwner") about the service name.
bool askBus(sd_bus* bus, const char* method) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int answer = 0;
    const bool asked = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", method, &error, &reply, "s", serviceName) >= 0 &&
                       sd_bus_message_read(reply, "b", &answer) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    // A call that failed counts as a no.
    return asked && answer != 0;
}

// Whether the service can be started on demand.
bool isActivatable(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    bool found = false;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListActivatableNames", &error, &reply, "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
        // Points into the reply, so it is compared before the reply is released. The read gives 0
        // at the end of the list, which ends the loop.
        const char* name = nullptr;
        while (!found && sd_bus_message_read(reply, "s", &name) > 0) found = std::string_view(name) == serviceName;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return found;
}

}  // namespace

DbusNotifications::DbusNotifications() = default;

DbusNotifications::DbusNotifications(std::string address) : address_(std::move(address)) {}

DbusNotifications::~DbusNotifications() { sd_bus_flush_close_unref(bus_); }

Notifications::AuthorizationStatus DbusNotifications::authorizationStatus() {
    return serviceExists() ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
}

// Asks the user nothing and ignores the options. The completion, if there is one, runs before this
// returns, on the caller's thread.
void DbusNotifications::requestAuthorization(Options, std::function<void(bool granted)> completion) {
    const bool granted = serviceExists();
    if (completion) completion(granted);
}

bool DbusNotifications::serviceExists() {
    if (!connect()) return false;
    // A service that is not running still counts if the bus can start it on demand; the list is
    // fetched only when nobody owns the name.
    return askBus(bus_, "NameHasOwner") || isActivatable(bus_);
}

// A failed attempt leaves the member unset, so the next call tries again.
bool DbusNotifications::connect() {
    if (bus_) return true;
    sd_bus* bus = nullptr;
    // With an address of its own the connection is put together by hand. The address and the bus
    // client flag have to be set before the start, as the flag makes sd-bus introduce itself to
    // the bus daemon.
    if (address_.empty()) {
        if (sd_bus_open_user(&bus) < 0) return false;
    } else if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address_.c_str()) < 0 ||
               sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        // Also reached when no bus was created; sd_bus_unref accepts null.
        sd_bus_unref(bus);
        return false;
    }
    bus_ = bus;
    return true;
}

}  // namespace tovira
