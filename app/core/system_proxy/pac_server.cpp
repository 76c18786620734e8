#include "pac_server.h"

#include <model/failures/core_failure.h>
#include <model/texts/system_proxy_texts.h>

#include <QTcpServer>
#include <QTcpSocket>

namespace tavrin {

namespace {

const QByteArray scriptPath = QByteArrayLiteral("/quorvel.pac");

QByteArray response(const QByteArray &status, const QByteArray &headers, const QByteArray &body)
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// Whether the request head asks for the script: method GET and the script
// path, whatever query follows it.
bool asksForScript(const QByteArray &head)
{
    const QByteArray requestLine = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || parts[0] != "GET")
        return false;
    const QByteArray &target = parts[1];
    const qsizetype query = target.indexOf('?');
    return (query < 0 ? target : target.left(query)) == scriptPath;
}

} // namespace

PacServer::PacServer(Clock &clock, quint16 proxyPort)
    : m_clock(clock), m_proxyPort(proxyPort), m_server(new QTcpServer(this))
{
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw CoreFailure(pacServerUnstartedText());
    connect(m_server, &QTcpServer::newConnection, this, &PacServer::acceptLater);
}

PacServer::~PacServer()
{
    close();
}

QString PacServer::scriptAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1/quorvel.pac").arg(m_server->serverPort());
}

QByteArray PacServer::script(quint16 proxyPort)
{
    return "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" + QByteArray::number(proxyPort) + "\"; }";
}

void PacServer::close()
{
    m_server->close();
    for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>()) {
        socket->abort();
        socket->deleteLater();
    }
}

void PacServer::acceptLater()
{
    if (m_acceptQueued)
        return;
    m_acceptQueued = true;
    QMetaObject::invokeMethod(this, &PacServer::acceptOne, Qt::QueuedConnection);
}

// One connection an event loop turn: a request already waiting in the kernel
// is read before a burst of newer connections could push its socket out.
// Meanwhile the server stops taking connections from the kernel once its
// own queue is full.
void PacServer::acceptOne()
{
    m_acceptQueued = false;
    QTcpSocket *socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    std::erase_if(m_open, [](const QPointer<QTcpSocket> &open) { return !open; });
    while (int(m_open.size()) >= pacConnectionLimit) {
        m_open.front()->abort();
        m_open.front()->deleteLater();
        m_open.pop_front();
    }
    m_open.emplace_back(socket);
    // The head is peeked, not consumed; past the limit the rest waits in
    // the kernel until the connection closes.
    socket->setReadBufferSize(pacRequestHeadLimit);
    // A client that never finishes its request is dropped; the timer goes
    // with the socket.
    auto *limit = new Subscription(m_clock.singleShot(pacRequestLimit, [socket] {
        socket->abort();
        socket->deleteLater();
    }));
    connect(socket, &QObject::destroyed, [limit] { delete limit; });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (m_server->hasPendingConnections())
        acceptLater();
}

void PacServer::answer(QTcpSocket *socket)
{
    if (socket->property("answered").toBool())
        return;
    const QByteArray head = socket->peek(pacRequestHeadLimit);
    const bool complete = head.contains("\r\n\r\n");
    if (!complete && head.size() < pacRequestHeadLimit)
        return;
    socket->setProperty("answered", true);
    if (complete && asksForScript(head)) {
        socket->write(response("200 OK",
                               "Content-Type: application/x-ns-proxy-autoconfig\r\nCache-Control: no-store\r\n",
                               script(m_proxyPort)));
    } else {
        socket->write(response("404 Not Found", {}, {}));
    }
    socket->disconnectFromHost();
}

} // namespace tavrin
