#pragma once

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace tavrin::test {

// A VPN node as the stand-in core reaches it, in this process: it listens on
// 127.0.0.1 (or another address given) and a free port, takes the line "<uuid> <host> <port>\n",
// checks the uuid against its key, connects to the destination from its own
// loopback address 127.0.0.(10 + index) so that a server sees which node the
// traffic left through, answers "OK\n" and relays. Host names reach
// 127.0.0.1 at the port mapped for them.
class FakeNode : public QObject {
public:
    // `index` 0-200 picks the exit address; 127.0.0.250 is never one.
    FakeNode(int index, QString key, const QHostAddress &listenAddress = QHostAddress(QHostAddress::LocalHost),
             QObject *parent = nullptr);
    ~FakeNode() override;

    quint16 port() const;                        // where the core reaches it, on the listen address
    const QString &key() const { return m_key; } // the uuid it accepts
    // "127.0.0.(10 + index)": the peer address destinations see.
    QString exitAddress() const;

    // Connections for `host` go to 127.0.0.1:`port`, whatever port was asked.
    void mapHost(const QString &host, quint16 port);

    // Faults. Closes every connection at once, before any handshake.
    void setRefusing(bool refusing) { m_refusing = refusing; }
    // Answers "NO\n" whatever the key.
    void setRejectingKey(bool rejecting) { m_rejectingKey = rejecting; }
    // Carries at most `bytes` per tunnel (both directions together), then
    // closes it.
    void setTunnelByteLimit(std::optional<qint64> bytes) { m_byteLimit = bytes; }
    // Waits this long before answering a handshake.
    void setAnswerDelay(std::chrono::milliseconds delay) { m_answerDelay = delay; }

    int connectionCount() const { return m_connections; } // accepted since the start
    // "<host> <port>" of every handshake it accepted, in order.
    const QStringList &destinations() const { return m_destinations; }

private:
    void accept();
    void readHandshake(QTcpSocket *client);
    void answer(QTcpSocket *client, const QByteArray &line);
    void openTunnel(QTcpSocket *client, const QString &host, quint16 port);

    int m_index;
    QString m_key;
    std::unique_ptr<QTcpServer> m_listener;
    QMap<QString, quint16> m_hosts;
    bool m_refusing = false;
    bool m_rejectingKey = false;
    std::optional<qint64> m_byteLimit;
    std::chrono::milliseconds m_answerDelay{0};
    int m_connections = 0;
    QStringList m_destinations;
};

} // namespace tavrin::test
