#pragma once

#include "ui/qt/qt_keywords.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

#include "base/signal.h"

namespace tovira::qt {

// The desktop portal's settings over D-Bus ("org.freedesktop.portal.Settings"):
// a setting read by its namespace and key, and every change the portal
// announces. Without a portal nothing is read and nothing changes. Main
// thread only.
class SettingsPortal final : public QObject {
    Q_OBJECT
public:
    // Listens for changes on `bus` (the session bus by default) from here on.
    explicit SettingsPortal(QDBusConnection bus = QDBusConnection::sessionBus());

    // Asks the portal, waiting briefly: the value, or none when the portal
    // has no such setting or does not answer. Once a portal has failed to
    // answer in time it is not asked again, so a hung portal delays the
    // start by one wait, not one a setting.
    std::optional<QVariant> read(const QString& group, const QString& key);

    // The portal announced a setting's new value: its namespace, key, value.
    Signal<QString, QString, QVariant> changed;

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection bus_;
    bool answers_ = true;
    // Portals before version 2 know only the older Read.
    bool hasReadOne_ = true;
};

}  // namespace tovira::qt
