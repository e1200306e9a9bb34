#include "ui/qt/portal_color_scheme.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

namespace tovira::qt {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");
// A portal that has not answered by then is taken to have no preference;
// a later change signal still counts.
constexpr int askMillis = 500;

// The value inside however many variants the portal wraps it in (the older
// Read method wraps it twice).
QVariant unwrapped(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

}  // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus) : bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // The slot is found by its signature's type names, which the first
    // D-Bus call of the process would otherwise register only later.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(service, path, settings, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, settings, QString::fromLatin1(method));
        call << group << key;
        const QDBusMessage reply = bus_.call(call, QDBus::Block, askMillis);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            apply(reply.arguments().front());
            return;
        }
    }
}

void PortalColorScheme::settingChanged(const QString& changedGroup, const QString& changedKey, const QDBusVariant& value) {
    if (changedGroup != group || changedKey != key) return;
    const auto before = preference_;
    apply(value.variant());
    if (preference_ != before) changed.emit();
}

void PortalColorScheme::apply(const QVariant& value) {
    bool ok = false;
    const uint scheme = unwrapped(value).toUInt(&ok);
    preference_ = ok ? colorSchemeFromPortal(scheme) : std::nullopt;
}

}  // namespace tovira::qt
