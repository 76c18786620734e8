/*
 * Serves the core's byte counters over a minimal HTTP exchange on the Qt event loop. Each accepted
 * socket calls answer whenever data arrives; once a whole request head is buffered, one response
 * is built from CoreContext and written, and the connection is closed, which frees the socket.
 */
#include "metrics_listener.h"

#include "core_context.h"

#include <QTcpSocket>

#include <nlohmann/json.hpp>

namespace tavrin::test {

MetricsListener::MetricsListener(CoreContext &context) : m_context(context)
{
    connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void MetricsListener::answer(QTcpSocket *socket)
{
    // Peeking leaves a partial head in the socket, so a request split over two packets is seen
    // whole on a later readyRead.
    const QByteArray head = socket->peek(socket->bytesAvailable());
    if (!head.contains("\r\n\r\n"))
        return;
    // Consumed so that a later readyRead does not answer the same head again.
    socket->readAll();
    QByteArray status = "404 Not Found";
    QByteArray body;
    if (head.startsWith("GET /debug/vars ")) {
        status = "200 OK";
        nlohmann::json counters = {{"uplink", m_context.uplinkBytes()}, {"downlink", m_context.downlinkBytes()}};
        nlohmann::json answer = {{"stats", {{"outbound", {{"proxy", counters}}}}}};
        body = m_context.script().run.badMetrics ? QByteArray("stats unavailable <html>")
                                                 : QByteArray::fromStdString(answer.dump());
    }
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

} // namespace tavrin::test
