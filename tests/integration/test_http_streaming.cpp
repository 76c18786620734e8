#include <resident_memory.h>
#include <run_task.h>
#include <test_ca.h>
#include <test_https_server.h>

#include <manual_clock.h>
#include <support/http_client.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>

#include <unistd.h>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// A body whose every byte depends on its position, so a lost, repeated or
// misplaced piece shows wherever it lands.
QByteArray patternSlice(qint64 from, qint64 length)
{
    QByteArray slice(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        slice[i] = static_cast<char>((static_cast<quint64>(from + i) * 0x9E3779B97F4A7C15ULL) >> 56);
    return slice;
}

// A plain HTTP origin that answers its one connection with `size` bytes of
// the pattern, made as the socket drains: it holds no body of its own, so
// the process's memory is the client's, and a client that stops reading
// stops it by TCP alone. With `stallAfter` set it goes silent after that
// many bytes, keeping the connection open.
class GeneratedOrigin : public QTcpServer {
public:
    explicit GeneratedOrigin(qint64 size, qint64 stallAfter = -1)
        : m_size(size), m_limit(stallAfter >= 0 ? stallAfter : size)
    {
        if (!listen(QHostAddress::LocalHost))
            throw std::runtime_error("GeneratedOrigin: cannot listen on 127.0.0.1");
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(*socket);
        });
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

    int requests = 0;
    bool peerClosed = false;

private:
    void serve(QTcpSocket &socket)
    {
        connect(&socket, &QTcpSocket::readyRead, &socket, [this, &socket] {
            m_head += socket.readAll();
            if (m_answered || !m_head.contains("\r\n\r\n"))
                return;
            m_answered = true;
            ++requests;
            socket.write("HTTP/1.1 200 OK\r\ncontent-length: " + QByteArray::number(m_size) + "\r\n\r\n");
            feed(socket);
        });
        connect(&socket, &QTcpSocket::bytesWritten, &socket, [this, &socket] { feed(socket); });
        connect(&socket, &QTcpSocket::disconnected, this, [this] { peerClosed = true; });
        connect(&socket, &QTcpSocket::errorOccurred, this, [this] { peerClosed = true; });
    }

    void feed(QTcpSocket &socket)
    {
        constexpr qint64 piece = 64 * 1024;
        while (m_handed < m_limit && socket.bytesToWrite() < 4 * piece) {
            const qint64 length = std::min(piece, m_limit - m_handed);
            socket.write(patternSlice(m_handed, length));
            m_handed += length;
        }
    }

    qint64 m_size;
    qint64 m_limit;
    qint64 m_handed = 0;
    QByteArray m_head;
    bool m_answered = false;
};

struct Streamed {
    qint64 total = 0;
    qsizetype largestChunk = 0;
    qint64 peakResidentGrowth = 0;
};

// Writes the body into `file` chunk by chunk, resting `pause` after each one
// as a slow disk would, and notes what the transfer held in memory.
QCoro::Task<Streamed> streamInto(HttpExchange &exchange, QFile &file, std::chrono::milliseconds pause)
{
    Streamed streamed;
    const qint64 residentAtStart = residentBytes();
    while (const auto chunk = co_await exchange.nextChunk(10s)) {
        if (file.write(*chunk) != chunk->size())
            throw std::runtime_error("writing the body failed");
        streamed.total += chunk->size();
        streamed.largestChunk = std::max(streamed.largestChunk, chunk->size());
        streamed.peakResidentGrowth = std::max(streamed.peakResidentGrowth, residentBytes() - residentAtStart);
        if (pause > 0ms)
            co_await systemClock().sleep(pause);
    }
    co_return streamed;
}

// Whether `file` holds exactly the first `size` bytes of the pattern.
bool holdsPattern(QFile &file, qint64 size)
{
    if (file.size() != size || !file.seek(0))
        return false;
    for (qint64 at = 0; at < size; at += mebibyte) {
        if (file.read(mebibyte) != patternSlice(at, std::min(mebibyte, size - at)))
            return false;
    }
    return true;
}

std::optional<HttpTransportError::Kind> failureKind(QCoro::Task<std::optional<QByteArray>> wait)
{
    try {
        runTask(std::move(wait), 2s);
    } catch (const HttpTransportError &error) {
        return error.kind;
    }
    return std::nullopt;
}

HttpRequest get(const QString &url, std::optional<HttpByteRange> range = std::nullopt)
{
    return HttpRequest{"GET", QUrl(url), {}, std::nullopt, range};
}

// Answers a request for part of `body` as a server that honours ranges does,
// or with the whole body as one that ignores them.
ScriptedResponse rangeAnswer(const RecordedRequest &request, const QByteArray &body, bool honoured)
{
    ScriptedResponse answer;
    const QByteArray asked = request.headers.value("range");
    if (!honoured || !asked.startsWith("bytes=")) {
        answer.body = body;
        return answer;
    }
    const QList<QByteArray> bounds = asked.mid(6).split('-');
    const qint64 first = bounds.value(0).toLongLong();
    const qint64 last = bounds.value(1).isEmpty() ? body.size() - 1 : bounds.value(1).toLongLong();
    const QByteArray part = body.mid(first, last - first + 1);
    answer.status = 206;
    answer.headers = {{"content-range",
                       "bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) + "/"
                           + QByteArray::number(body.size())}};
    // The first piece goes out with the head, the rest a while later, so
    // the head is seen before the whole body is there.
    answer.chunks = {part.left(4), part.mid(4)};
    answer.chunkDelay = 300ms;
    return answer;
}

} // namespace

class HttpStreamingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // A resumed or split download asks for a part of the package and must
    // see how the server answered before it takes any byte of the body.
    void rangeRequestShowsTheHeadBeforeTheBody_data()
    {
        QTest::addColumn<HttpByteRange>("range");
        QTest::addColumn<bool>("honoured");
        QTest::addColumn<QByteArray>("sentRange");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("received");
        const QByteArray body = patternSlice(0, 100);
        QTest::newRow("first to last") << HttpByteRange{10, 59} << true << QByteArray("bytes=10-59") << 206
                                       << QByteArray("bytes 10-59/100") << body.mid(10, 50);
        QTest::newRow("to the end") << HttpByteRange{90, std::nullopt} << true << QByteArray("bytes=90-") << 206
                                    << QByteArray("bytes 90-99/100") << body.mid(90);
        QTest::newRow("ignored by the server")
            << HttpByteRange{10, 59} << false << QByteArray("bytes=10-59") << 200 << QByteArray() << body;
    }

    void rangeRequestShowsTheHeadBeforeTheBody()
    {
        QFETCH(HttpByteRange, range);
        QFETCH(bool, honoured);
        QFETCH(QByteArray, sentRange);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(QByteArray, received);
        const QByteArray body = patternSlice(0, 100);
        ManualClock clock;
        TestHttpsServer origin;
        origin.setHandler([&](const RecordedRequest &request) { return rangeAnswer(request, body, honoured); });
        HttpClient client(clock);
        const auto exchange = client.start(get(origin.origin() + "/package", range));
        runTask(exchange->waitForHead(10s, 10s));
        QCOMPARE(exchange->status(), status);
        QCOMPARE(exchange->header("content-range"), contentRange);
        QCOMPARE(exchange->header("content-length"), QByteArray::number(received.size()));
        QCOMPARE(origin.requests().value(0).headers.value("range"), sentRange);
        QList<QByteArray> chunks;
        while (const auto chunk = runTask(exchange->nextChunk(10s)))
            chunks.append(*chunk);
        QCOMPARE(chunks.join(), received);
        if (honoured)
            QCOMPARE(chunks.first(), received.left(4));
    }

    // A package of many MiB goes to disk as it arrives: whether the disk
    // keeps up or not, the transfer holds no more than its bound in memory,
    // and the file ends up whole.
    void streamedBodyStaysWithinItsBound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<std::chrono::milliseconds>("pause");
        QTest::newRow("sink keeping up") << 64 * mebibyte << 0ms;
        QTest::newRow("slow sink") << 24 * mebibyte << 100ms;
    }

    void streamedBodyStaysWithinItsBound()
    {
        QFETCH(qint64, size);
        QFETCH(std::chrono::milliseconds, pause);
        ManualClock clock;
        GeneratedOrigin origin(size);
        HttpClient client(clock);
        QTemporaryFile file;
        QVERIFY(file.open());
        const auto exchange = client.start(get(origin.origin() + "/package"));
        runTask(exchange->waitForHead(10s, 10s));
        QCOMPARE(exchange->header("content-length"), QByteArray::number(size));
        const Streamed streamed = runTask(streamInto(*exchange, file, pause), 120s);
        QCOMPARE(streamed.total, size);
        // Each chunk is everything buffered when it was taken; without the
        // pause a slow sink would be handed many MiB at once.
        QVERIFY2(streamed.largestChunk <= HttpExchange::bodyBufferLimit, QByteArray::number(streamed.largestChunk));
        if (residentSizeIsOurs)
            QVERIFY2(streamed.peakResidentGrowth < 16 * mebibyte, QByteArray::number(streamed.peakResidentGrowth));
        QVERIFY(holdsPattern(file, size));
    }

    // Cancelling a download force-closes its clients: the transfer ends at
    // once whether it waits for data or is paused on a full buffer, its
    // connection goes, nothing buffered is handed over afterwards, and the
    // client sends nothing more.
    void forceCloseStopsTheTransferAtOnce_data()
    {
        QTest::addColumn<qint64>("stallAfter");
        QTest::newRow("waiting for data") << mebibyte;
        QTest::newRow("paused on a full buffer") << qint64(-1);
    }

    void forceCloseStopsTheTransferAtOnce()
    {
        QFETCH(qint64, stallAfter);
        ManualClock clock;
        GeneratedOrigin origin(64 * mebibyte, stallAfter);
        auto client = std::make_unique<HttpClient>(clock);
        auto exchange = client->start(get(origin.origin() + "/package"));
        runTask(exchange->waitForHead(10s, 10s));
        const bool waiting = stallAfter >= 0;
        if (waiting) {
            qint64 received = 0;
            while (received < stallAfter)
                received += runTask(exchange->nextChunk(10s))->size();
        } else {
            // Nobody takes the body: the buffer fills and the transfer pauses.
            runEventsFor(300ms);
        }
        std::optional<Started<std::optional<QByteArray>>> pending;
        if (waiting) {
            pending.emplace(exchange->nextChunk(10s));
            QVERIFY(!pending->finished());
        }

        client->forceClose();
        if (waiting) {
            QVERIFY(spinUntil([&] { return pending->finished(); }, 1s));
            QCOMPARE(failureKind(pending->done.wait()), std::optional(HttpTransportError::Kind::closed));
        }
        QCOMPARE(failureKind(exchange->nextChunk(10s)), std::optional(HttpTransportError::Kind::closed));
        QVERIFY(spinUntil([&] { return origin.peerClosed; }, 2s));
        QVERIFY_THROWS_EXCEPTION(HttpTransportError, client->start(get(origin.origin() + "/again")));

        // Nothing of the closed transfer calls back into the freed objects.
        exchange.reset();
        client.reset();
        runEventsFor(200ms);
        QCOMPARE(origin.requests, 1);
    }
};

QTEST_GUILESS_MAIN(HttpStreamingTest)
#include "test_http_streaming.moc"
