#include "proxy_liveness.h"

#include <support/completion.h>

#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpSocket>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

bool machineHasAddress(const QHostAddress &address)
{
    return address == QHostAddress(QHostAddress::LocalHost) || QNetworkInterface::allAddresses().contains(address);
}

using Endpoint = std::pair<bool, quint16>; // (IPv6, port)

// The loopback endpoints a ProxyServer value names, or none when any entry
// is something else.
std::optional<std::set<Endpoint>> loopbackEndpoints(const QString &value)
{
    static const QRegularExpression entryPattern(
        QRegularExpression::anchoredPattern(
            QStringLiteral("(?:(?:https?|ftp|socks)=)?(127\\.0\\.0\\.1|localhost|\\[::1\\]):([0-9]{1,5})")),
        QRegularExpression::CaseInsensitiveOption);
    std::set<Endpoint> endpoints;
    for (const QString &entry : value.split(u';')) {
        const auto match = entryPattern.match(entry.trimmed());
        if (!match.hasMatch())
            return std::nullopt;
        const int port = match.captured(2).toInt();
        if (port < 1 || port > 65535)
            return std::nullopt;
        const QString host = match.captured(1).toLower();
        if (host != QStringLiteral("[::1]"))
            endpoints.insert({false, quint16(port)});
        if (host != QStringLiteral("127.0.0.1"))
            endpoints.insert({true, quint16(port)});
    }
    return endpoints;
}

// Probes every endpoint at once; true when all of them refused.
QCoro::Task<bool> allRefused(std::set<Endpoint> endpoints, RefusalProbe isRefused)
{
    std::vector<QCoro::Task<bool>> probes;
    for (const auto &[ipv6, port] : endpoints)
        probes.push_back(isRefused(QHostAddress(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost), port));
    bool refused = true;
    for (auto &probe : probes) {
        const bool answer = co_await probe;
        refused = refused && answer;
    }
    co_return refused;
}

} // namespace

QCoro::Task<bool> _connectionRefused(Clock &clock, QHostAddress address, quint16 port, AddressPresence present)
{
    if (!(present ? present(address) : machineHasAddress(address)))
        co_return true;
    const std::unique_ptr<QTcpSocket, DeleteLater> socket(new QTcpSocket);
    Completion<bool> refused;
    QObject::connect(socket.get(), &QAbstractSocket::connected, [refused] { refused.resolve(false); });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, [refused](QAbstractSocket::SocketError error) {
        refused.resolve(error == QAbstractSocket::ConnectionRefusedError);
    });
    const Subscription limit = clock.singleShot(refusalProbeLimit, [refused] { refused.resolve(false); });
    socket->connectToHost(address, port);
    const bool answer = co_await refused.wait();
    // Resumed from inside the socket's own signal: cut it loose, it is
    // deleted on the next event loop turn.
    socket->disconnect();
    socket->abort();
    co_return answer;
}

RefusalProbe connectionRefusedProbe(Clock &clock)
{
    return [&clock](QHostAddress address, quint16 port) { return _connectionRefused(clock, address, port); };
}

QCoro::Task<bool> windowsManualProxyIsInactive(Clock &clock, std::optional<QString> value, RefusalProbe isRefused)
{
    if (!value || value->trimmed().isEmpty())
        co_return true;
    const auto endpoints = loopbackEndpoints(value->trimmed());
    if (!endpoints)
        co_return false;
    const bool refusedFirst = co_await allRefused(*endpoints, isRefused);
    if (!refusedFirst)
        co_return false;
    co_await clock.sleep(refusalRecheckDelay);
    const bool refusedAgain = co_await allRefused(*endpoints, isRefused);
    co_return refusedAgain;
}

} // namespace tavrin
