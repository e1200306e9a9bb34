#pragma once

#include "ui/qt/qt_keywords.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>

#include "ui/qt/desktop_color_scheme.h"

namespace tovira::qt {

// The desktop's colour-scheme preference read from the settings of the
// desktop portal over D-Bus ("org.freedesktop.appearance", key
// "color-scheme"), and followed through the portal's change signal. Without
// a portal there is no preference. Main thread only.
class PortalColorScheme final : public QObject, public DesktopColorScheme {
    Q_OBJECT
public:
    // Asks the portal on `bus` (the session bus by default) once, waiting
    // briefly, so the first window already has the desktop's look.
    explicit PortalColorScheme(QDBusConnection bus = QDBusConnection::sessionBus());

    std::optional<kit::ColorScheme> preference() const override { return preference_; }

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(const QVariant& value);

    QDBusConnection bus_;
    std::optional<kit::ColorScheme> preference_;
};

}  // namespace tovira::qt
