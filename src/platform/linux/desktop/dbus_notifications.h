#pragma once

#include <string>

#include "platform/notifications.h"

struct sd_bus;

namespace tovira {

// The desktop notification service (org.freedesktop.Notifications on the
// session bus). A Linux desktop asks no per-application consent: the
// permission is granted exactly when the service is running or can be
// started, so the status is never undetermined.
class DbusNotifications final : public Notifications {
public:
    // The user's session bus.
    DbusNotifications();
    // The bus at `address` ("unix:path=…"), for a private bus.
    explicit DbusNotifications(std::string address);
    ~DbusNotifications() override;
    DbusNotifications(const DbusNotifications&) = delete;
    DbusNotifications& operator=(const DbusNotifications&) = delete;

    AuthorizationStatus authorizationStatus() override;
    void requestAuthorization(Options options, std::function<void(bool granted)> completion) override;

private:
    bool serviceExists();
    bool connect();

    std::string address_;
    sd_bus* bus_ = nullptr;
};

}  // namespace tovira
