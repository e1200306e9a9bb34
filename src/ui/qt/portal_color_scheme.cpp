/*
 * Holds the portal's colour-scheme preference: one read at construction and each later change go
 * through apply, and `changed` is emitted only when the resulting preference differs.
 */
#include "ui/qt/portal_color_scheme.h"

namespace tovira::qt {

namespace {

const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");

}  // namespace

PortalColorScheme::PortalColorScheme(SettingsPortal& portal) {
    changes_ = portal.changed.connect([this](const QString& changedGroup, const QString& changedKey, const QVariant& value) {
        if (changedGroup != group || changedKey != key) return;
        const auto before = preference_;
        apply(value);
        if (preference_ != before) changed.emit();
    });
    apply(portal.read(group, key));
}

void PortalColorScheme::apply(const std::optional<QVariant>& value) {
    bool ok = false;
    // A missing or non-numeric value leaves `ok` false and clears the preference, while a stored 0
    // still goes to colorSchemeFromPortal.
    const uint scheme = value ? value->toUInt(&ok) : 0;
    preference_ = ok ? colorSchemeFromPortal(scheme) : std::nullopt;
}

}  // namespace tovira::qt
