#pragma once

#include "ui/qt/qt_keywords.h"

#include <QProcess>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QtDBus/QDBusConnection>

#include <memory>

#include "support/temp_dir.h"

namespace tovira::qt::testing {

// The desktop portal's settings as a test sets them, served on a session bus
// of the test's own (a dbus-daemon in a temporary folder, stopped by its
// process id). It answers on a thread of its own, as the client waits for
// its first answers on the main thread. A portal of `version` 1 knows only
// the older Read, which wraps the value twice.
class StandInPortal {
public:
    StandInPortal();
    ~StandInPortal();
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    // Whether the bus and the portal on it are up (dbus-daemon may be missing).
    bool isRunning() const { return service_ != nullptr; }
    // A connection of the client's own to the bus.
    QDBusConnection client() const;

    // The value the portal answers with from now on, without announcing it.
    void store(const QString& group, const QString& key, const QVariant& value);
    // Stores the value and announces it with the portal's change signal.
    void set(const QString& group, const QString& key, const QVariant& value);
    void setVersion(int version);
    // The portal leaves the bus.
    void leave();

private:
    struct Settings;

    tovira::testing::TempDir folder_;
    QProcess daemon_;
    QString address_;
    QThread thread_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<QDBusConnection> service_;
};

}  // namespace tovira::qt::testing
