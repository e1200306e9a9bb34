#pragma once

#include <functional>

namespace tovira {

// The desktop's user notifications, as far as asking for permission to post
// them. Main thread only.
class Notifications {
public:
    enum class AuthorizationStatus { notDetermined, denied, authorized };

    struct Options {
        bool alert = false;
        bool sound = false;
    };

    virtual ~Notifications() = default;

    virtual AuthorizationStatus authorizationStatus() = 0;
    // `completion`, when given, hears whether the permission was granted.
    virtual void requestAuthorization(Options options, std::function<void(bool granted)> completion = {}) = 0;
};

}  // namespace tovira
