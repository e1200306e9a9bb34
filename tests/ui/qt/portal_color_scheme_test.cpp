#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include "qt_fixture.h"
#include "stand_in_portal.h"
#include "ui/qt/portal_color_scheme.h"

namespace tovira::qt::testing {
namespace {

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

class PortalColorSchemeTest : public QtTest {
protected:
    void SetUp() override {
        if (!portal.isRunning()) GTEST_SKIP() << "dbus-daemon could not start a private bus";
    }
    // Until the client has the signal: D-Bus delivers it through the loop.
    static void waitFor(PortalColorScheme& scheme, std::optional<kit::ColorScheme> wanted) {
        // The result is dropped: after a timeout, the caller's own comparison of the preference
        // fails and shows the value.
        waitUntil([&] { return scheme.preference() == wanted; }, 5000);
    }

    StandInPortal portal;
};

TEST_F(PortalColorSchemeTest, ReadsThePreferenceFromEitherMethod) {
    struct Case {
        int version;
        uint scheme;
        std::optional<kit::ColorScheme> preference;
    };
    const Case cases[] = {
        {2, 1, kit::ColorScheme::dark}, {2, 2, kit::ColorScheme::light}, {2, 0, std::nullopt},
        {1, 1, kit::ColorScheme::dark}, {1, 2, kit::ColorScheme::light},
    };
    // One portal serves all the cases, but the client objects are made anew, so each case reads
    // the value just stored.
    for (const Case& c : cases) {
        portal.setVersion(c.version);
        portal.store(appearance, colorScheme, QVariant::fromValue(c.scheme));
        SettingsPortal settings(portal.client());
        PortalColorScheme scheme(settings);
        EXPECT_EQ(scheme.preference(), c.preference) << c.version << " " << c.scheme;
    }
}

TEST_F(PortalColorSchemeTest, FollowsTheChangeSignal) {
    // Starts from light, so that the 1 set below is a real change.
    portal.store(appearance, colorScheme, QVariant::fromValue(2u));
    SettingsPortal settings(portal.client());
    PortalColorScheme scheme(settings);
    // The bus takes the scheme's match rule before a later call on the same
    // connection: from then on no signal is missed.
    ASSERT_TRUE(portal.client().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value());
    int changes = 0;
    Connection connection = scheme.changed.connect([&] { ++changes; });
    portal.set(appearance, colorScheme, QVariant::fromValue(1u));
    waitFor(scheme, kit::ColorScheme::dark);
    EXPECT_EQ(scheme.preference(), kit::ColorScheme::dark);
    EXPECT_EQ(changes, 1);
    // Going to 0 withdraws the preference, and that counts as a change of its own: the counter
    // reaches 2.
    portal.set(appearance, colorScheme, QVariant::fromValue(0u));
    waitFor(scheme, std::nullopt);
    EXPECT_EQ(scheme.preference(), std::nullopt);
    EXPECT_EQ(changes, 2);
}

TEST_F(PortalColorSchemeTest, WithoutAPortalThereIsNoPreference) {
    portal.store(appearance, colorScheme, QVariant::fromValue(1u));
    // The stored 1 would read as dark, so an empty preference shows that nothing was read once the
    // portal had left.
    portal.leave();
    SettingsPortal settings(portal.client());
    PortalColorScheme scheme(settings);
    EXPECT_EQ(scheme.preference(), std::nullopt);
    // No connection was ever opened under this name, so Qt hands back one that is not connected.
    // The case differs from the one above, where the bus is there and the portal is not.
    SettingsPortal disconnected(QDBusConnection(QStringLiteral("nobody")));
    PortalColorScheme none(disconnected);
    EXPECT_EQ(none.preference(), std::nullopt);
}

}  // namespace
}  // namespace tovira::qt::testing
