#include "core_listeners.h"

#include "core_context.h"
#include "inbound_session.h"
#include "metrics_listener.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace tavrin::test {

using Json = nlohmann::json;

CoreListeners::CoreListeners(CoreContext &context) : m_context(context)
{
}

bool CoreListeners::open()
{
    for (const Json &inbound : m_context.configuration()["inbounds"]) {
        // The TUN inbound is an adapter, not a listener (see tun_adapter.h).
        if (inbound.value("protocol", Json()) != "tun" && !openInbound(inbound))
            return false;
    }
    const Json &configuration = m_context.configuration();
    if (configuration.contains("metrics"))
        return openMetrics(configuration["metrics"].value("listen", ""));
    return true;
}

bool CoreListeners::openInbound(const Json &inbound)
{
    const QString protocol = QString::fromStdString(inbound["protocol"].get<std::string>());
    if (protocol != QLatin1String("http") && protocol != QLatin1String("socks") && protocol != QLatin1String("mixed"))
        return false;
    const QString tag = QString::fromStdString(inbound["tag"].get<std::string>());
    auto server = std::make_unique<QTcpServer>();
    QTcpServer *listener = server.get();
    // The loop empties the queue, so connections that arrived together each get a session.
    QObject::connect(listener, &QTcpServer::pendingConnectionAvailable, listener, [this, listener, tag, protocol] {
        while (QTcpSocket *socket = listener->nextPendingConnection())
            new InboundSession(socket, tag, protocol, m_context);
    });
    // Ownership moves before listening starts; the raw pointer stays valid, since the server
    // itself does not move.
    m_servers.push_back(std::move(server));
    return listener->listen(QHostAddress(QString::fromStdString(inbound["listen"].get<std::string>())),
                            static_cast<quint16>(inbound["port"].get<int>()));
}

bool CoreListeners::openMetrics(const std::string &listen)
{
    const QString address = QString::fromStdString(listen);
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    auto server = std::make_unique<MetricsListener>(m_context);
    const bool listening = colon > 0
        && server->listen(QHostAddress(address.left(colon)), static_cast<quint16>(address.mid(colon + 1).toUInt()));
    m_servers.push_back(std::move(server));
    return listening;
}

} // namespace tavrin::test
