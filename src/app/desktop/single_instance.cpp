/*
 * Claims a name on the session bus to tell the first start from later ones. The first start also
 * registers an object there, whose endpoint runs the callback stored by onActivate when a later
 * start calls activateRunning. Until a callback is set, such a call is answered but does nothing
 * else.
 */
#include "app/desktop/single_instance.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

namespace tovira {

// Answers "Activate" on the program's object; every other call is refused.
class SingleInstance::Endpoint final : public QDBusVirtualObject {
public:
    std::function<void()> activate;

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"%1\"><method name=\"Activate\"/></interface>")
            .arg(QString::fromLatin1(interfaceName));
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(interfaceName) || message.member() != QLatin1String("Activate")) {
            return false;
        }
        // Runs before the reply goes out, so the calling program waits for it too.
        if (activate) activate();
        connection.send(message.createReply());
        return true;
    }
};

SingleInstance::SingleInstance() : bus_(QDBusConnection::sessionBus()), endpoint_(std::make_unique<Endpoint>()) {
    // first_ keeps its initial true here.
    if (!bus_.isConnected()) return;
    const auto reply = bus_.interface()->registerService(QString::fromLatin1(serviceName),
                                                         QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
    // A name already taken is refused at once, not queued for; a failed call also leaves first_
    // false.
    first_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    if (first_) bus_.registerVirtualObject(QString::fromLatin1(objectPath), endpoint_.get());
}

SingleInstance::~SingleInstance() {
    // A later start registered nothing, so it has nothing to withdraw.
    if (first_ && bus_.isConnected()) {
        bus_.unregisterObject(QString::fromLatin1(objectPath));
        bus_.unregisterService(QString::fromLatin1(serviceName));
    }
}

bool SingleInstance::activateRunning() const {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(serviceName), QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
        QStringLiteral("Activate"));
    // Blocks for up to 10 seconds; a timeout or an error reply gives false.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::onActivate(std::function<void()> activate) { endpoint_->activate = std::move(activate); }

}  // namespace tovira
