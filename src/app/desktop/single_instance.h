#pragma once

#include "ui/qt/qt_keywords.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVirtualObject>

#include <functional>
#include <memory>

namespace tovira {

// One running program per session: the first start takes the program's name
// on the session bus; a later start asks that one to show its main window
// and ends. Without a session bus every start runs on its own.
class SingleInstance {
public:
    static constexpr const char* serviceName = "app.tovira.Tovira";
    static constexpr const char* objectPath = "/app/tovira/Tovira";
    static constexpr const char* interfaceName = "app.tovira.Tovira";

    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Whether this start is the one that runs.
    bool isFirst() const { return first_; }
    // Asks the running one to come to the front; whether it answered.
    bool activateRunning() const;
    // What the running one does when a later start asks.
    void onActivate(std::function<void()> activate);

private:
    class Endpoint;

    QDBusConnection bus_;
    bool first_ = true;
    std::unique_ptr<Endpoint> endpoint_;
};

}  // namespace tovira
