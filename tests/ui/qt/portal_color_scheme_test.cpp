#include <QProcess>
#include <QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include <atomic>
#include <memory>

#include "qt_fixture.h"
#include "support/temp_dir.h"
#include "ui/qt/portal_color_scheme.h"

namespace tovira::qt::testing {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// A session bus of the test's own: a dbus-daemon in a temporary folder,
// stopped by its process id.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                              QStringLiteral("--address=unix:path=") + QString::fromStdString((folder_ / "bus").string())});
        daemon_.start();
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(5000);
        }
    }
    const QString& address() const { return address_; }

private:
    tovira::testing::TempDir folder_;
    QProcess daemon_;
    QString address_;
};

// The portal's settings, answering on a thread of their own (the client
// waits for its first answer on the main thread). `version` 1 portals know
// only the older Read, which wraps the value twice.
class FakePortal final : public QDBusVirtualObject {
public:
    std::atomic<uint> scheme{0};
    std::atomic<int> version{2};
    std::atomic<bool> answers{true};

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != settingsInterface || !answers) return false;
        const auto args = message.arguments();
        const bool readOne = message.member() == QStringLiteral("ReadOne");
        if ((!readOne && message.member() != QStringLiteral("Read")) || args.size() != 2 || (readOne && version < 2)) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
            return true;
        }
        if (args[0].toString() != QStringLiteral("org.freedesktop.appearance") ||
            args[1].toString() != QStringLiteral("color-scheme")) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), {}));
            return true;
        }
        QVariant value = QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(scheme))));
        if (!readOne) value = QVariant::fromValue(QDBusVariant(value));
        connection.send(message.createReply(value));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

class PortalColorSchemeTest : public QtTest {
protected:
    void SetUp() override {
        if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon could not start a private bus";
        portal = std::make_unique<FakePortal>();
        thread.start();
        portal->moveToThread(&thread);
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal")));
        ASSERT_TRUE(service->isConnected());
        ASSERT_TRUE(service->registerVirtualObject(portalPath, portal.get()));
        ASSERT_TRUE(service->registerService(portalService));
    }
    void TearDown() override {
        if (service) {
            service->unregisterObject(portalPath);
            QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        }
        thread.quit();
        thread.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }
    QDBusConnection client() { return QDBusConnection::connectToBus(bus.address(), QStringLiteral("client")); }
    void announce(uint value) {
        portal->scheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        service->send(signal);
    }
    // Until the client has the signal: D-Bus delivers it through the loop.
    static void waitFor(PortalColorScheme& scheme, std::optional<kit::ColorScheme> wanted) {
        waitUntil([&] { return scheme.preference() == wanted; }, 5000);
    }

    PrivateBus bus;
    QThread thread;
    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<QDBusConnection> service;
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
    for (const Case& c : cases) {
        portal->version = c.version;
        portal->scheme = c.scheme;
        PortalColorScheme scheme(client());
        EXPECT_EQ(scheme.preference(), c.preference) << c.version << " " << c.scheme;
    }
}

TEST_F(PortalColorSchemeTest, FollowsTheChangeSignal) {
    portal->scheme = 2;
    PortalColorScheme scheme(client());
    // The bus takes the scheme's match rule before a later call on the same
    // connection: from then on no signal is missed.
    ASSERT_TRUE(client().interface()->isServiceRegistered(portalService).value());
    int changes = 0;
    Connection connection = scheme.changed.connect([&] { ++changes; });
    announce(1);
    waitFor(scheme, kit::ColorScheme::dark);
    EXPECT_EQ(scheme.preference(), kit::ColorScheme::dark);
    EXPECT_EQ(changes, 1);
    announce(0);
    waitFor(scheme, std::nullopt);
    EXPECT_EQ(scheme.preference(), std::nullopt);
    EXPECT_EQ(changes, 2);
}

TEST_F(PortalColorSchemeTest, WithoutAPortalThereIsNoPreference) {
    service->unregisterService(portalService);
    PortalColorScheme scheme(client());
    EXPECT_EQ(scheme.preference(), std::nullopt);
    PortalColorScheme disconnected(QDBusConnection(QStringLiteral("nobody")));
    EXPECT_EQ(disconnected.preference(), std::nullopt);
}

}  // namespace
}  // namespace tovira::qt::testing
