/*
 * Opens the outgoing connection for a proxied request and reports the result through a callback.
 * dialOutbound picks the way by protocol and wires both failure signals first; dialNode then adds
 * the node's handshake, while the direct way counts as done on connecting. The handlers share one
 * Done, which finish empties on first use, so signals that follow change nothing.
 */
#include "outbound_dial.h"

#include "proxy_request_parsers.h"

#include <QTcpSocket>

#include <memory>
#include <utility>

namespace tavrin::test {
namespace {

using Json = nlohmann::json;
using Done = std::function<void(QTcpSocket *)>;

// Hands the socket over exactly once, whatever happens first.
void finish(QTcpSocket *socket, const std::shared_ptr<Done> &done, bool success)
{
    if (!*done)
        return;
    // Emptied before the call, and the handlers are dropped next, because abort() can emit
    // disconnected and would otherwise come back in here.
    const Done callback = std::exchange(*done, Done());
    QObject::disconnect(socket, nullptr, socket, nullptr);
    if (success) {
        callback(socket);
    } else {
        socket->abort();
        socket->deleteLater();
        callback(nullptr);
    }
}

void connectTo(QTcpSocket *socket, const QString &host, int port, const HostsMap &hosts)
{
    const auto mapped = hosts.find(host.toLower());
    if (mapped == hosts.end())
        return socket->connectToHost(host, static_cast<quint16>(port));
    socket->connectToHost(mapped->section(QLatin1Char(':'), 0, 0),
                          static_cast<quint16>(mapped->section(QLatin1Char(':'), 1).toUInt()));
}

void dialNode(const Json &outbound, const ProxyRequest &request, QTcpSocket *socket, const std::shared_ptr<Done> &done)
{
    const Json &server = outbound["settings"]["vnext"][0];
    const QByteArray line = QByteArray::fromStdString(server["users"][0]["id"].get<std::string>()) + ' '
        + request.host.toUtf8() + ' ' + QByteArray::number(request.port) + '\n';
    QObject::connect(socket, &QTcpSocket::connected, socket, [socket, line] { socket->write(line); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, done] {
        // The answer may arrive in pieces, so this waits for a whole line. Only that line is read;
        // tunnel bytes behind it stay buffered for whoever takes the socket.
        if (socket->canReadLine())
            finish(socket, done, socket->readLine() == "OK\n");
    });
    socket->connectToHost(QString::fromStdString(server["address"].get<std::string>()),
                          static_cast<quint16>(server["port"].get<int>()));
}

} // namespace

void dialOutbound(const Json &outbound, const ProxyRequest &request, const HostsMap &hosts, Done done)
{
    const std::string protocol = outbound.value("protocol", "");
    if (protocol != "vless" && protocol != "freedom")
        return done(nullptr);
    auto *socket = new QTcpSocket;
    auto shared = std::make_shared<Done>(std::move(done));
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, shared] { finish(socket, shared, false); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket, shared] { finish(socket, shared, false); });
    if (protocol == "vless")
        return dialNode(outbound, request, socket, shared);
    QObject::connect(socket, &QTcpSocket::connected, socket, [socket, shared] { finish(socket, shared, true); });
    connectTo(socket, request.host, request.port, hosts);
}

} // namespace tavrin::test
