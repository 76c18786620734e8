#pragma once

#include <support/clock.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QSslServer;
class QThread;

namespace tavrin::test {

// `length` bytes from `offset` of the package generated from `seed`. Any
// slice of it can be made alone, so a test compares ranges without the rest.
QByteArray packageBytes(quint64 seed, qint64 offset, qint64 length);

// The SHA-256 of the first `size` bytes generated from `seed`, as 64
// lower-case hexadecimal digits, computed a slice at a time.
QByteArray packageDigest(quint64 seed, qint64 size);

// What the server does wrong with one package request.
struct PackageFault {
    enum class Kind {
        ignoreRange,       // 200 with the whole package, whatever range was asked; a clean close after `bytes` when set
        wrongContentRange, // the asked bytes, but a content-range starting one byte later
        drop,              // the head and `bytes` body bytes, then a clean close
        reset,             // the head and `bytes` body bytes, then a TCP reset
        status,            // `status` with a short text body (503, 404, ...)
        redirect,          // 302 to `location`
        gzip,              // the usual answer, labelled "content-encoding: gzip"
        shortLength,       // declares and sends one byte less than asked
        extraBytes,        // no declared length: the asked bytes and `bytes` past them, then a close
        stall,             // the head, then silence with the connection held open
    };
    Kind kind = Kind::status;
    qint64 bytes = 0;
    int status = 0;
    QByteArray location;

    static PackageFault ignoreRange() { return of(Kind::ignoreRange); }
    static PackageFault ignoreRangeAndDropAfter(qint64 bodyBytes) { return of(Kind::ignoreRange, bodyBytes); }
    static PackageFault wrongContentRange() { return of(Kind::wrongContentRange); }
    static PackageFault dropAfter(qint64 bodyBytes) { return of(Kind::drop, bodyBytes); }
    static PackageFault resetAfter(qint64 bodyBytes) { return of(Kind::reset, bodyBytes); }
    static PackageFault answer(int status) { return of(Kind::status, 0, status); }
    static PackageFault redirectTo(QByteArray location) { return of(Kind::redirect, 0, 302, std::move(location)); }
    static PackageFault gzip() { return of(Kind::gzip); }
    static PackageFault shortLength() { return of(Kind::shortLength); }
    static PackageFault extraBytes(qint64 count) { return of(Kind::extraBytes, count); }
    static PackageFault stall() { return of(Kind::stall); }

private:
    static PackageFault of(Kind kind, qint64 bytes = 0, int status = 0, QByteArray location = {})
    {
        PackageFault fault;
        fault.kind = kind;
        fault.bytes = bytes;
        fault.status = status;
        fault.location = std::move(location);
        return fault;
    }
};

// One request as the server read it.
struct ServedRequest {
    QByteArray method;
    QByteArray path;                      // path and query exactly as sent
    QMap<QByteArray, QByteArray> headers; // lower-case names; repeated headers joined by ", "
    QDateTime at;                         // on the server's clock, when the head was read
};

// A release the server publishes. The expiry defaults to a week after now.
struct PublishedRelease {
    QString version = QStringLiteral("0.4.18+45");
    qint64 size = 1048576;
    quint64 seed = 1;
    std::optional<QDateTime> expiresAt;
};

// An update origin over real TLS (the test CA's certificate) on 127.0.0.1
// and a random free port, on the thread that made it. It serves the signed
// metadata of the release last published and every package published so far,
// generated while it is sent: the body goes out a slice at a time, only as
// fast as the client reads, so a package of any size costs little memory.
// Ranges "bytes=a-b" and "bytes=a-" are honoured with 206; a range it cannot
// satisfy gets 416. Each connection carries one request and closes after the
// answer. Unknown paths get 404. Handshakes, request heads, the log and the
// scripted faults stay on the server's thread; once a head is answered, the
// body goes out from one of a few sender threads of its own, so connections
// are served in parallel as a real server would.
class ReleaseServer : public QObject {
    Q_OBJECT
public:
    // Request times and the metadata's issue time come from `clock`.
    explicit ReleaseServer(Clock &clock = systemClock(), QObject *parent = nullptr);
    ~ReleaseServer() override;

    quint16 port() const;
    QString origin() const; // "https://127.0.0.1:<port>"

    // Publishes `release` for windows-x64, signed by TestSigner, with its
    // package below this origin; answers the signed payload.
    nlohmann::ordered_json publish(const PublishedRelease &release);
    // The path of the metadata.
    static QByteArray metadataPath();

    // The next `times` package requests get `fault`; with `onlyFrom`, only
    // requests whose range starts at that byte (no range starts at 0) take
    // it, and others pass it by. Faults are taken in the order scripted.
    void scriptFault(const PackageFault &fault, int times = 1, std::optional<qint64> onlyFrom = std::nullopt);
    // Scripted faults no request has taken yet.
    int pendingFaults() const { return static_cast<int>(m_faults.size()); }

    // Every request read so far, in the order their heads arrived; and
    // those to `path` alone.
    QList<ServedRequest> requests() const { return m_requests; }
    QList<ServedRequest> requestsTo(const QByteArray &path) const;
    // Connections still open now, a stalled one among them; callable from
    // any thread.
    int openConnectionCount() const;

private:
    class Connection;
    friend class Connection;
    struct Package {
        qint64 size = 0;
        quint64 seed = 0;
    };
    struct Scripted {
        PackageFault fault;
        std::optional<qint64> onlyFrom;
    };

    void acceptPending();
    std::optional<PackageFault> takeFault(qint64 rangeStart);
    // The sender thread the next answered connection moves to, in turn.
    QThread *nextSender();

    Clock &m_clock;
    std::unique_ptr<QSslServer> m_listener;
    std::vector<std::unique_ptr<QThread>> m_senders;
    std::size_t m_nextSender = 0;
    QList<Connection *> m_connections; // those still on this thread
    std::atomic<int> m_open{0};
    QByteArray m_metadata;
    QHash<QByteArray, Package> m_packages;
    QList<Scripted> m_faults;
    QList<ServedRequest> m_requests;
};

} // namespace tavrin::test
