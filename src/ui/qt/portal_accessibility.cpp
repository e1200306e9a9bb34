/*
 * Combines the desktop's motion and contrast settings from the portal, GNOME and KDE. The last
 * usable answer of each portal setting is kept in its own field by take, while KDE's factor is
 * asked for whenever current combines them. Every change then ends in refresh, which stores the
 * result and tells listeners only if it differs.
 */
#include "ui/qt/portal_accessibility.h"

#include <QMetaType>

namespace tovira::qt {

namespace {

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeAccessibility = QStringLiteral("org.gnome.desktop.a11y.interface");

// A missing value or one that is no number gives nullopt, which stays distinct from a stored 0.
std::optional<std::uint32_t> number(const std::optional<QVariant>& value) {
    bool ok = false;
    const uint n = value ? value->toUInt(&ok) : 0;
    return ok ? std::optional<std::uint32_t>(n) : std::nullopt;
}

// A setting stored as a truth value, not a number that could pass for one.
std::optional<bool> truth(const std::optional<QVariant>& value) {
    // The type is compared because toBool would also accept a number, turning 2 into true.
    if (!value || value->metaType() != QMetaType::fromType<bool>()) return std::nullopt;
    return value->toBool();
}

}  // namespace

PortalAccessibility::PortalAccessibility(SettingsPortal& portal, std::vector<std::filesystem::path> kdeFolders)
    : kde_(std::move(kdeFolders)) {
    // Connected before the first reads, so no change can fall between reading and listening. Keys
    // that take does not know cause no refresh.
    portalChanges_ = portal.changed.connect([this](const QString& group, const QString& key, const QVariant& value) {
        if (take(group, key, value)) refresh();
    });
    kdeChanges_ = kde_.changed.connect([this] { refresh(); });
    const std::pair<QString, QString> settings[] = {
        {appearance, QStringLiteral("reduced-motion")},
        {appearance, QStringLiteral("contrast")},
        {gnomeInterface, QStringLiteral("enable-animations")},
        {gnomeAccessibility, QStringLiteral("high-contrast")},
    };
    for (const auto& [group, key] : settings) take(group, key, portal.read(group, key));
    // Set directly rather than through refresh: nobody can be connected to `changed` during
    // construction.
    settings_ = current();
}

// Serves both the first reads and later changes. A value of the wrong kind clears the field
// instead of leaving the old answer in force.
bool PortalAccessibility::take(const QString& group, const QString& key, const std::optional<QVariant>& value) {
    if (group == appearance && key == QStringLiteral("reduced-motion")) {
        reducedMotion_ = number(value);
    } else if (group == appearance && key == QStringLiteral("contrast")) {
        contrast_ = number(value);
    } else if (group == gnomeInterface && key == QStringLiteral("enable-animations")) {
        gnomeAnimations_ = truth(value);
    } else if (group == gnomeAccessibility && key == QStringLiteral("high-contrast")) {
        gnomeHighContrast_ = truth(value);
    } else {
        return false;
    }
    return true;
}

AccessibilitySettings PortalAccessibility::current() const {
    return {.reduceMotion = reducesMotion({reducedMotion_, gnomeAnimations_, kde_.factor()}),
            .increaseContrast = increasesContrast({contrast_, gnomeHighContrast_})};
}

void PortalAccessibility::refresh() {
    const AccessibilitySettings now = current();
    // A source may change without altering the combined result, and listeners then hear nothing.
    if (now == settings_) return;
    settings_ = now;
    changed.emit();
}

}  // namespace tovira::qt
