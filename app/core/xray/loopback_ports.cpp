#include "loopback_ports.h"

#include <support/completion.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <stdexcept>

namespace tavrin {

quint16 freeLoopbackPort()
{
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no loopback port could be bound");
    return listener.serverPort();
}

quint16 freeLoopbackPortOtherThan(const QList<quint16> &taken)
{
    // Far more attempts than any system needs; a loop without end would hang
    // the connect if the system kept answering one port.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (!taken.contains(port))
            return port;
    }
    throw std::runtime_error("the system kept handing out a port already chosen");
}

bool loopbackPortFree(quint16 port)
{
    QTcpServer listener;
    return port != 0 && listener.listen(QHostAddress::LocalHost, port);
}

QCoro::Task<PortAnswer> probeLoopbackPort(Clock &clock, quint16 port)
{
    // Answers may come from inside the socket's own signals; the socket is
    // released later from the event loop, never inside them.
    const std::unique_ptr<QTcpSocket, void (*)(QTcpSocket *)> socket(new QTcpSocket, [](QTcpSocket *dropped) {
        dropped->abort();
        dropped->deleteLater();
    });
    Completion<PortAnswer> answered;
    QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(),
                     [answered] { answered.resolve(PortAnswer::accepted); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(),
                     [answered](QAbstractSocket::SocketError error) {
                         answered.resolve(error == QAbstractSocket::ConnectionRefusedError ? PortAnswer::refused
                                                                                           : PortAnswer::silent);
                     });
    const Subscription limit = clock.singleShot(portProbeLimit, [answered] { answered.resolve(PortAnswer::silent); });
    socket->connectToHost(QHostAddress::LocalHost, port);
    const PortAnswer answer = co_await answered.wait();
    co_return answer;
}

QCoro::Task<bool> loopbackPortAccepts(Clock &clock, quint16 port)
{
    const PortAnswer answer = co_await probeLoopbackPort(clock, port);
    co_return answer == PortAnswer::accepted;
}

} // namespace tavrin
