#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class QTcpServer;
namespace tavrin::test {
struct ServerIdentity;
}
class QTcpSocket;

namespace tavrin::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray path;                      // path and query exactly as sent
    QMap<QByteArray, QByteArray> headers; // lower-case names; repeated headers joined by ", "
    QByteArray body;
    QString peerAddress; // the client's address, e.g. a fake node's own exit address
};

// What the server does with one request. The defaults give an empty 200.
struct ScriptedResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When non-empty these replace `body` and go out one after another with
    // `chunkDelay` between them; Content-Length is their total unless a
    // content-length header is given.
    QList<QByteArray> chunks;
    std::chrono::milliseconds chunkDelay{0};
    // Wait before anything is sent (or before dropping / writing `raw`).
    std::chrono::milliseconds headDelay{0};
    bool hang = false;              // read the request, never answer
    bool dropBeforeHead = false;    // close the connection without answering
    qint64 dropAfterBodyBytes = -1; // send the head and that many body bytes, then close
    bool resetOnDrop = false;       // the connection ends with a TCP reset instead of a clean close
    // When non-empty, these bytes go out verbatim in place of a generated
    // response, and the connection is closed after them.
    QByteArray raw;
    // After `raw`, keep the connection open and silent instead.
    bool holdOpen = false;
    // When set, the answer waits until the function handed to `hold` is
    // called (after the connection closed, calling it does nothing).
    std::function<void(std::function<void()> send)> hold;

    static ScriptedResponse json(int status, QByteArray body);
    static ScriptedResponse redirect(int status, QByteArray location);
    // Reads the request and never answers.
    static ScriptedResponse silent();
};

// Ends `socket` with a TCP reset (RST) after handing over what it buffered,
// as a crashing peer or a middlebox would, instead of a clean close.
void resetConnection(QTcpSocket &socket);

// A loopback HTTP/1.1 server on 127.0.0.1 and a random free port, serving TLS
// with the test CA's certificate (or plain TCP). It answers each request from
// the queue of enqueued responses, then from the handler, and otherwise with
// 404. Destroying it closes every connection it holds.
class TestHttpsServer : public QObject {
    Q_OBJECT
public:
    enum class Tls { off, on };
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    explicit TestHttpsServer(Tls tls = Tls::on, QObject *parent = nullptr);
    // A TLS server that presents `identity` instead of the usual certificate.
    explicit TestHttpsServer(const ServerIdentity &identity, QObject *parent = nullptr);
    ~TestHttpsServer() override;

    void enqueue(ScriptedResponse response);
    void setHandler(Handler handler);

    quint16 port() const;
    // Listens on `port` of 127.0.0.1 from now on, in place of the random one
    // (the demo's controller sits at the fixed origin its build names).
    // Throws when the port is taken.
    void listenOn(quint16 port);
    QString origin() const; // "https://127.0.0.1:<port>", or http:// for plain TCP

    QList<RecordedRequest> requests() const;
    int requestCount() const;
    int connectionCount() const;     // connections accepted since the start
    int openConnectionCount() const; // connections still open now

    // Closes every open connection at once, as a server restart would.
    void closeAllConnections();

signals:
    void requestReceived(int index);

private:
    class Connection;
    friend class Connection;

    TestHttpsServer(std::unique_ptr<QTcpServer> listener, Tls tls, QObject *parent);

    void acceptPending();
    ScriptedResponse receive(RecordedRequest request);
    ScriptedResponse answer(const RecordedRequest &request);
    void release(Connection *connection);

    Tls m_tls;
    std::unique_ptr<QTcpServer> m_listener;
    QList<Connection *> m_connections;
    QList<ScriptedResponse> m_queue;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
    int m_accepted = 0;
};

} // namespace tavrin::test
