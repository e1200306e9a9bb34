#include "ui/qt/settings_portal.h"

#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>

namespace tovira::qt {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
// A portal that has not answered by then is taken to have no value; a later
// change signal still counts.
constexpr int askMillis = 500;

// The value inside however many variants the portal wraps it in (the older
// Read method wraps it twice).
QVariant unwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

}  // namespace

SettingsPortal::SettingsPortal(QDBusConnection bus) : bus_(std::move(bus)) {
    if (!bus_.isConnected()) {
        answers_ = false;
        return;
    }
    // The slot is found by its signature's type names, which the first
    // D-Bus call of the process would otherwise register only later.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(service, path, settings, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
}

std::optional<QVariant> SettingsPortal::read(const QString& group, const QString& key) {
    for (const bool readOne : {true, false}) {
        if (!answers_) return std::nullopt;
        if (readOne && !hasReadOne_) continue;
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, settings, readOne ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
        call << group << key;
        const QDBusMessage reply = bus_.call(call, QDBus::Block, askMillis);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            if (reply.arguments().isEmpty()) return std::nullopt;
            return unwrapped(reply.arguments().front());
        }
        const QDBusError::ErrorType error = QDBusError(reply).type();
        if (error == QDBusError::NoReply || error == QDBusError::ServiceUnknown || error == QDBusError::Disconnected) {
            answers_ = false;
            return std::nullopt;
        }
        if (error == QDBusError::UnknownMethod) {
            if (readOne) hasReadOne_ = false;
            continue;
        }
        // The portal answered that it has no such setting.
        return std::nullopt;
    }
    return std::nullopt;
}

void SettingsPortal::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    changed.emit(group, key, unwrapped(value.variant()));
}

}  // namespace tovira::qt
