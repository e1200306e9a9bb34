/*
 * Starts a private dbus-daemon, answers settings calls on it from a worker thread, and gives the
 * client a separate connection to the same bus. The constructor brings up daemon, address, object
 * and service name in that order and fills service_ last, so a null service_ means some step
 * failed. Values written on the test's thread are read on the worker under one mutex. Storing,
 * announcing and leaving use pointers set during that start, so check isRunning() first.
 */
#include "stand_in_portal.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace tovira::qt::testing {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString serviceConnection = QStringLiteral("portal");
const QString clientConnection = QStringLiteral("client");

}  // namespace

struct StandInPortal::Settings final : public QDBusVirtualObject {
    std::mutex mutex;
    std::map<std::pair<QString, QString>, QVariant> values;
    std::atomic<int> version{2};

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False leaves the message to Qt D-Bus; true means a reply, even an error one, has already
        // been sent here.
        if (message.interface() != settingsInterface) return false;
        const auto args = message.arguments();
        const bool readOne = message.member() == QStringLiteral("ReadOne");
        // At version 1 ReadOne gets the same unknown-method error as a misspelt call, while Read
        // is answered at both versions.
        if ((!readOne && message.member() != QStringLiteral("Read")) || args.size() != 2 || (readOne && version < 2)) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
            return true;
        }
        // Copied out under the lock, so the mutex is free again before any reply is sent.
        std::optional<QVariant> found;
        {
            const std::lock_guard lock(mutex);
            if (auto it = values.find({args[0].toString(), args[1].toString()}); it != values.end()) found = it->second;
        }
        if (!found) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), {}));
            return true;
        }
        QVariant value = QVariant::fromValue(QDBusVariant(*found));
        // A stored 1 leaves as variant(1) for ReadOne and as variant(variant(1)) for Read.
        if (!readOne) value = QVariant::fromValue(QDBusVariant(value));
        connection.send(message.createReply(value));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

StandInPortal::StandInPortal() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the child that QProcess can terminate; descriptor 1 is the
    // output readLine() takes the address from.
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                          QStringLiteral("--address=unix:path=") + QString::fromStdString((folder_.path() / "bus").string())});
    daemon_.start();
    if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    settings_ = std::make_unique<Settings>();
    thread_.start();
    settings_->moveToThread(&thread_);
    auto service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, serviceConnection));
    // The object is registered before the name, so whoever sees the service appear can already
    // call it.
    if (!service->isConnected() || !service->registerVirtualObject(portalPath, settings_.get()) ||
        !service->registerService(portalService)) {
        return;
    }
    service_ = std::move(service);
}

StandInPortal::~StandInPortal() {
    // Calls are cut off before the worker stops, and the daemon goes last, once both connections
    // are closed.
    if (service_) service_->unregisterObject(portalPath);
    service_.reset();
    QDBusConnection::disconnectFromBus(serviceConnection);
    QDBusConnection::disconnectFromBus(clientConnection);
    thread_.quit();
    thread_.wait();
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
}

QDBusConnection StandInPortal::client() const { return QDBusConnection::connectToBus(address_, clientConnection); }

void StandInPortal::store(const QString& group, const QString& key, const QVariant& value) {
    const std::lock_guard lock(settings_->mutex);
    settings_->values[{group, key}] = value;
}

void StandInPortal::set(const QString& group, const QString& key, const QVariant& value) {
    // Stored before the signal goes out, so a client that reads again on hearing it gets the new
    // value.
    store(group, key, value);
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    service_->send(signal);
}

void StandInPortal::setVersion(int version) { settings_->version = version; }

// Only the name is given up: service_ stays set, so isRunning() remains true.
void StandInPortal::leave() { service_->unregisterService(portalService); }

}  // namespace tovira::qt::testing
