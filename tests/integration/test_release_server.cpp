/*
 * Talks to a scripted release server through the update transport and compares what arrives with
 * bytes and digests regenerated from the package's seed and size. Origin holds one manual clock,
 * one server with a published package and one client; its get() drives fetch(), which reduces an
 * exchange to a Received record of status, selected headers, byte count, digest and ending. The
 * data-driven tests set those fields against rows of expected values. Faults are scripted before
 * the request they are meant for, and the server's request log then shows what was asked, when and
 * how often.
 */
#include <update/release_artifact.h>
#include <update/release_verification.h>
#include <update/update_transport.h>

#include <manual_clock.h>
#include <release_server.h>
#include <resident_memory.h>
#include <run_task.h>
#include <test_ca.h>
#include <test_signer.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTest>

#include <unistd.h>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 mebibyte = 1048576;

// What a plain client saw of one package request.
struct Received {
    int status = 0;
    QByteArrayList headers; // "name: value" of the headers a download looks at, when present
    QByteArray body;
    qint64 bytes = 0;
    // Hex SHA-256 of the bytes that did arrive, also when the body broke off before its end.
    QByteArray digest;
    QString ending; // "complete", or how the body broke off
    // Largest rise of the resident size above its value at the start of the fetch; stays 0 when
    // less than one mebibyte arrives, because no sample is taken then.
    qint64 mostResidentGrowth = 0;
};

// Turns a transport failure into the short words the fault rows compare with. A body that ends
// before its content-length is met comes as malformed, a connection reset as socket.
QString endingOf(const HttpTransportError &error)
{
    switch (error.kind) {
    case HttpTransportError::Kind::malformed:
        return QStringLiteral("closed early");
    case HttpTransportError::Kind::socket:
        return QStringLiteral("reset");
    default:
        return QStringLiteral("transport error: ") + QString::fromUtf8(error.what());
    }
}

// The transport's form of a "bytes=a-b" or "bytes=a-" header value.
std::optional<HttpByteRange> rangeOf(const std::optional<QByteArray> &header)
{
    if (!header)
        return std::nullopt;
    // sizeof counts the closing NUL, so 7 - 1 = 6 characters are cut. "bytes=500-" leaves "500-",
    // which splits into "500" and an empty part; the empty part leaves last unset, meaning an open
    // end.
    const QList<QByteArray> ends = header->mid(qsizetype(sizeof "bytes=") - 1).split('-');
    HttpByteRange range{ends.value(0).toLongLong(), std::nullopt};
    if (!ends.value(1).isEmpty())
        range.last = ends.value(1).toLongLong();
    return range;
}

// GETs `url` as the download will, reading the body to its end. The body is
// kept only when `keep`; the resident size is sampled as it streams.
QCoro::Task<Received> fetch(HttpClient &client, QUrl url, std::optional<QByteArray> range, bool keep = true)
{
    Received received;
    const qint64 residentAtStart = residentBytes();
    // A range in another unit than bytes cannot be asked for through the
    // transport's range option; it goes out as a header of its own.
    std::unique_ptr<HttpExchange> exchange;
    if (range && !range->startsWith("bytes=")) {
        exchange =
            client.start(HttpRequest{"GET", url, {{"accept-encoding", "identity"}, {"range", *range}}, std::nullopt});
        co_await exchange->waitForHead(updateTransferLimit, updateTransferLimit);
    } else {
        auto answered = co_await updateGet(client, url, rangeOf(range), false);
        exchange = std::move(answered);
    }
    received.status = exchange->status();
    // The order of names fixes the order in received.headers, so the expected lists in the rows
    // must put content-range before content-length. A header that is absent or empty is left out.
    for (const QByteArray name : {"content-range", "content-length", "content-encoding", "location"}) {
        const QByteArray value = exchange->header(name);
        if (!value.isEmpty())
            received.headers.append(name + ": " + value);
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 sampledAt = 0;
    // Just the reading of the body is guarded: a failure before the head arrives leaves fetch() as
    // an exception, while one in the body becomes an ending and keeps the bytes counted so far.
    try {
        while (const auto chunk = co_await exchange->nextChunk(updateTransferLimit)) {
            hash.addData(*chunk);
            received.bytes += chunk->size();
            if (keep)
                received.body += *chunk;
            // Samples are at least a mebibyte of body apart, so a 64 MiB package gives at most 64
            // of them, however small the chunks are.
            if (received.bytes - sampledAt >= mebibyte) {
                sampledAt = received.bytes;
                received.mostResidentGrowth = std::max(received.mostResidentGrowth, residentBytes() - residentAtStart);
            }
        }
        received.ending = QStringLiteral("complete");
    } catch (const HttpTransportError &error) {
        received.ending = endingOf(error);
    }
    received.digest = hash.result().toHex();
    co_return received;
}

// Opens an exchange and leaves its body unread, for the stall test, where fetch() would wait on
// the body. The url is taken by value so the coroutine owns it across suspension; the client is
// only referenced and must outlive the task.
QCoro::Task<std::shared_ptr<HttpExchange>> sharedGet(HttpClient &client, QUrl url)
{
    co_return std::shared_ptr<HttpExchange>(co_await updateGet(client, std::move(url), std::nullopt, false));
}

// A release server on a manual clock with one published package, and a
// client of it.
struct Origin {
    // Declared first because the server and the client are built from it, and members are
    // destroyed in reverse order, so it also outlives them.
    ManualClock clock;
    ReleaseServer server{clock};
    std::unique_ptr<HttpClient> client = updateHttpClient(clock);
    nlohmann::ordered_json payload;

    explicit Origin(const PublishedRelease &release = {}) : payload(server.publish(release)) {}

    QUrl packageUrl() const { return QUrl(QString::fromStdString(payload["url"].get<std::string>())); }
    QByteArray packagePath() const { return packageUrl().path().toLatin1(); }

    Received get(std::optional<QByteArray> range = std::nullopt, bool keep = true)
    {
        return runTask(fetch(*client, packageUrl(), std::move(range), keep), 60s);
    }
};

} // namespace

// Lets a PackageFault travel through QTest columns and QFETCH. The macro has to stand outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(tavrin::test::PackageFault)

class ReleaseServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // Slices agree with one another wherever they start and end, and the
    // streamed digest is the digest of the bytes served.
    void generatedBytesAreOnePackage_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64{0};
        QTest::newRow("one byte") << qint64{1};
        QTest::newRow("not a whole block") << qint64{13};
        QTest::newRow("past the digest's slice") << 16 * 65536 + qint64{3};
    }

    void generatedBytesAreOnePackage()
    {
        QFETCH(qint64, size);
        const QByteArray whole = packageBytes(5, 0, size);
        QCOMPARE(whole.size(), size);
        QCOMPARE(packageDigest(5, size), QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex());
        // For 13 bytes the starts are 0, 3, 6 and 12 with lengths 11, 10, 7 and 1. Starts outside
        // the package are skipped, so the empty package has no slice to compare.
        for (const qint64 from : {qint64{0}, qint64{3}, size / 2, size - 1}) {
            if (from < 0 || from >= size)
                continue;
            const qint64 length = std::min<qint64>(11, size - from);
            QCOMPARE(packageBytes(5, from, length), whole.mid(from, length));
        }
        // Very short packages may agree under two seeds by chance, and empty ones do so by nature,
        // so seeds are told apart from 9 bytes up.
        if (size > 8)
            QVERIFY(packageBytes(6, 0, size) != whole);
    }

    void metadataVerifiesWithTheTestKeyAndNamesTheServedPackage_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("validSeconds");
        QTest::newRow("small, a week") << "0.4.18+45" << qint64{1000} << qint64{7 * 86400};
        QTest::newRow("split size, an hour") << "1.2.0+100" << 8 * mebibyte << qint64{3600};
    }

    // Follows the chain a client would: fetch the metadata, verify it with the test key, then
    // fetch the URL it names and compare size and digest with the verified values.
    void metadataVerifiesWithTheTestKeyAndNamesTheServedPackage()
    {
        QFETCH(QString, version);
        QFETCH(qint64, size);
        QFETCH(qint64, validSeconds);
        ManualClock clock;
        ReleaseServer server(clock);
        const QDateTime expiry = clock.now().addSecs(validSeconds);
        server.publish({.version = version, .size = size, .seed = 9, .expiresAt = expiry});
        const auto client = updateHttpClient(clock);
        const Received metadata =
            runTask(fetch(*client, QUrl(server.origin() + QString::fromLatin1(ReleaseServer::metadataPath())), {}));
        QCOMPARE(metadata.status, 200);

        const ReleaseTrust trust{TestSigner::publicKeyText(), QStringLiteral("0.4.17+44"), clock.now()};
        const auto release = verifySoftwareUpdateMetadata(metadata.body, QUrl(server.origin()),
                                                          QString::fromLatin1(windowsPlatform), trust);
        QVERIFY(release);
        QCOMPARE(release->version(), version);
        QCOMPARE(release->size(), size);
        QCOMPARE(release->expiresAt(), expiry);
        QCOMPARE(release->url().host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(release->url().port(), server.port());

        const Received package = runTask(fetch(*client, release->url(), {}, false));
        QCOMPARE(package.status, 200);
        QCOMPARE(package.bytes, size);
        QCOMPARE(QString::fromLatin1(package.digest), release->sha256());
    }

    // A from of -1 marks answers whose body is not package bytes; for those length is the size of
    // the refusal text.
    void rangesGiveTheAskedBytes_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArrayList>("headers");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("length");
        QTest::newRow("no range") << QByteArray() << 200 << QByteArrayList{"content-length: 1000"} << qint64{0}
                                  << qint64{1000};
        QTest::newRow("a first part") << QByteArray("bytes=0-99") << 206
                                      << QByteArrayList{"content-range: bytes 0-99/1000", "content-length: 100"}
                                      << qint64{0} << qint64{100};
        // Both ends are inclusive: 10 - 3 + 1 = 8 bytes.
        QTest::newRow("inside a block") << QByteArray("bytes=3-10") << 206
                                        << QByteArrayList{"content-range: bytes 3-10/1000", "content-length: 8"}
                                        << qint64{3} << qint64{8};
        QTest::newRow("open end") << QByteArray("bytes=500-") << 206
                                  << QByteArrayList{"content-range: bytes 500-999/1000", "content-length: 500"}
                                  << qint64{500} << qint64{500};
        QTest::newRow("last byte") << QByteArray("bytes=999-999") << 206
                                   << QByteArrayList{"content-range: bytes 999-999/1000", "content-length: 1"}
                                   << qint64{999} << qint64{1};
        // The end is cut to the last byte, 999, which gives 999 - 900 + 1 = 100 bytes.
        QTest::newRow("end past the size")
            << QByteArray("bytes=900-5000") << 206
            << QByteArrayList{"content-range: bytes 900-999/1000", "content-length: 100"} << qint64{900} << qint64{100};
        // The refusal names the full size with a star in place of a range, and its 22-byte body is
        // checked by length alone.
        const QByteArrayList unsatisfiable{"content-range: bytes */1000", "content-length: 22"};
        QTest::newRow("start at the size")
            << QByteArray("bytes=1000-") << 416 << unsatisfiable << qint64{-1} << qint64{22};
        QTest::newRow("end before start")
            << QByteArray("bytes=20-10") << 416 << unsatisfiable << qint64{-1} << qint64{22};
        QTest::newRow("other unit") << QByteArray("items=0-1") << 416 << unsatisfiable << qint64{-1} << qint64{22};
    }

    void rangesGiveTheAskedBytes()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArrayList, headers);
        QFETCH(qint64, from);
        QFETCH(qint64, length);
        Origin origin({.size = 1000, .seed = 7});
        // Moves the time on before the request, so the logged time must be the clock's present one
        // and not the one at start.
        origin.clock.advance(90s);
        const Received received = origin.get(range.isEmpty() ? std::nullopt : std::optional(range));
        QCOMPARE(received.status, status);
        QCOMPARE(received.headers, headers);
        QCOMPARE(received.bytes, length);
        if (from >= 0)
            QCOMPARE(received.body, packageBytes(7, from, length));
        QCOMPARE(received.ending, QStringLiteral("complete"));

        const QList<ServedRequest> requests = origin.server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, "GET");
        QCOMPARE(requests[0].path, origin.packagePath());
        // A range passed as numbers must arrive as the same text it was parsed from; in the row
        // without one, both sides are empty.
        QCOMPARE(requests[0].headers.value("range"), range);
        QCOMPARE(requests[0].at, origin.clock.now());
        QCOMPARE(origin.server.requestsTo(origin.packagePath()).size(), 1);
    }

    void eachFaultHappensAsScripted_data()
    {
        QTest::addColumn<PackageFault>("fault");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArrayList>("headers");
        QTest::addColumn<qint64>("from"); // where the bytes received start in the package; -1: not package bytes
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("ending");
        const QString complete = QStringLiteral("complete");
        const QByteArrayList whole{"content-length: 100000"};
        QTest::newRow("range ignored") << PackageFault::ignoreRange() << QByteArray("bytes=100-199") << 200 << whole
                                       << qint64{0} << qint64{100000} << complete;
        // The header claims 101-199, which is 99 bytes, while the body is the 100 bytes from
        // offset 100, as content-length says.
        QTest::newRow("wrong content-range")
            << PackageFault::wrongContentRange() << QByteArray("bytes=100-199") << 206
            << QByteArrayList{"content-range: bytes 101-199/100000", "content-length: 100"} << qint64{100}
            << qint64{100} << complete;
        // The head still promises 100000 bytes; the gap to the 5000 sent is what lets the client
        // notice the early close.
        QTest::newRow("dropped") << PackageFault::dropAfter(5000) << QByteArray() << 200 << whole << qint64{0}
                                 << qint64{5000} << QStringLiteral("closed early");
        QTest::newRow("reset") << PackageFault::resetAfter(5000) << QByteArray() << 200 << whole << qint64{0}
                               << qint64{5000} << QStringLiteral("reset");
        // The limit counts bytes of this answer and not package offsets: 10 bytes from 50000 on
        // arrive.
        QTest::newRow("dropped in a range")
            << PackageFault::dropAfter(10) << QByteArray("bytes=50000-") << 206
            << QByteArrayList{"content-range: bytes 50000-99999/100000", "content-length: 50000"} << qint64{50000}
            << qint64{10} << QStringLiteral("closed early");
        // Each status comes with its reason phrase as the body.
        const QList<std::pair<int, QByteArray>> statuses{{503, "Service Unavailable\n"}, {408, "Request Timeout\n"},
                                                         {502, "Bad Gateway\n"},         {504, "Gateway Timeout\n"},
                                                         {404, "Not Found\n"},           {410, "Gone\n"}};
        // The range is ignored by these answers: no content-range is expected, and content-length
        // is that of the text, 20 for 503.
        for (const auto &[code, text] : statuses) {
            QTest::addRow("%d", code) << PackageFault::answer(code) << QByteArray("bytes=0-99") << code
                                      << QByteArrayList{"content-length: " + QByteArray::number(text.size())}
                                      << qint64{-1} << qint64{text.size()} << complete;
        }
        // Just the header speaks of gzip. The body is the plain package, so the comparison also
        // shows that the transport does not decode it.
        QTest::newRow("gzip") << PackageFault::gzip() << QByteArray() << 200
                              << QByteArrayList{"content-length: 100000", "content-encoding: gzip"} << qint64{0}
                              << qint64{100000} << complete;
        // Content-length is 999 for a range of 1000 bytes, so the client stops one byte early and
        // still sees a complete body.
        QTest::newRow("length one short") << PackageFault::shortLength() << QByteArray("bytes=0-999") << 206
                                          << QByteArrayList{"content-range: bytes 0-999/100000", "content-length: 999"}
                                          << qint64{0} << qint64{999} << complete;
        // 1000 bytes remain from 99000 and 10 follow. No content-length is expected, and the extra
        // bytes carry on the generated sequence, since all 1010 are compared with packageBytes().
        QTest::newRow("past the signed size")
            << PackageFault::extraBytes(10) << QByteArray("bytes=99000-") << 206
            << QByteArrayList{"content-range: bytes 99000-99999/100000"} << qint64{99000} << qint64{1010} << complete;
    }

    // The fault spoils one answer only: the request after it gets the
    // package again.
    void eachFaultHappensAsScripted()
    {
        QFETCH(PackageFault, fault);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArrayList, headers);
        QFETCH(qint64, from);
        QFETCH(qint64, bytes);
        QFETCH(QString, ending);
        Origin origin({.size = 100000, .seed = 3});
        origin.server.scriptFault(fault);
        const std::optional<QByteArray> asked = range.isEmpty() ? std::nullopt : std::optional(range);
        const Received received = origin.get(asked);
        QCOMPARE(received.status, status);
        QCOMPARE(received.headers, headers);
        QCOMPARE(received.bytes, bytes);
        if (from >= 0)
            QCOMPARE(received.body, packageBytes(3, from, bytes));
        QCOMPARE(received.ending, ending);
        QCOMPARE(origin.server.pendingFaults(), 0);

        const Received next = origin.get();
        QCOMPARE(next.status, 200);
        QCOMPARE(next.digest, packageDigest(3, 100000));
        QVERIFY(spinUntil([&] { return origin.server.openConnectionCount() == 0; }));
    }

    // Faults go to requests in the order scripted; one kept for a range
    // start lets other requests pass it by.
    void faultsAreTakenInOrderAndByRangeStart()
    {
        Origin origin({.size = 100000, .seed = 4});
        origin.server.scriptFault(PackageFault::dropAfter(10), 1, 50000);
        origin.server.scriptFault(PackageFault::answer(503), 2);
        // Starts at 0, so it passes the first fault by and takes the first of the two 503 answers.
        QCOMPARE(origin.get(QByteArray("bytes=0-49999")).status, 503);
        QCOMPARE(origin.get().status, 503);
        // Both 503 answers are spent and the drop does not fit this start, so the range is served.
        QCOMPARE(origin.get(QByteArray("bytes=0-49999")).status, 206);
        const Received tail = origin.get(QByteArray("bytes=50000-99999"));
        QCOMPARE(tail.bytes, 10);
        QCOMPARE(tail.ending, QStringLiteral("closed early"));
        QCOMPARE(origin.get(QByteArray("bytes=50000-99999")).bytes, 50000);
        QCOMPARE(origin.server.requestsTo(origin.packagePath()).size(), 5);
    }

    void stallSendsTheHeadThenNothing()
    {
        Origin origin({.size = 100000, .seed = 2});
        origin.server.scriptFault(PackageFault::stall());
        const auto exchange = runTask(sharedGet(*origin.client, origin.packageUrl()));
        QCOMPARE(exchange->status(), 200);
        QCOMPARE(exchange->header("content-length"), "100000");
        // Begins the read without waiting for it. It is declared after exchange and so destroyed
        // before it, while the exchange still exists.
        Started<std::optional<QByteArray>> chunk(exchange->nextChunk(updateTransferLimit));
        runEventsFor(300ms);
        QVERIFY(!chunk.finished());
        // An open connection tells a stall from a drop.
        QCOMPARE(origin.server.openConnectionCount(), 1);
    }

    void redirectPointsAtAnotherServer()
    {
        Origin origin({.size = 4096, .seed = 8});
        ReleaseServer other(origin.clock);
        other.publish({.size = 4096, .seed = 8});
        // The other server's origin with this server's package path, which therefore has to be
        // valid on both.
        const QByteArray location = other.origin().toLatin1() + origin.packagePath();
        origin.server.scriptFault(PackageFault::redirectTo(location));
        // The client must report the redirect and leave the decision to follow it to its caller.
        const Received moved = origin.get();
        QCOMPARE(moved.status, 302);
        QCOMPARE(moved.headers, (QByteArrayList{"content-length: 0", "location: " + location}));
        QVERIFY(other.requests().isEmpty());

        const Received there = runTask(fetch(*origin.client, QUrl(QString::fromLatin1(location)), {}));
        QCOMPARE(there.status, 200);
        QCOMPARE(there.digest, packageDigest(8, 4096));
        QCOMPARE(other.requests().size(), 1);
    }

    // The server generates a slice only when the socket has room for it, so
    // a package many times larger than any buffer costs the process little.
    void largePackageStreamsWithFlatMemory()
    {
        constexpr qint64 size = 64 * mebibyte;
        Origin origin({.size = size, .seed = 11});
        // Keeping the body would itself add 64 MiB and hide what the server costs.
        const Received received = origin.get(std::nullopt, false);
        QCOMPARE(received.bytes, size);
        QCOMPARE(received.digest, packageDigest(11, size));
        if (!residentSizeIsOurs)
            return;
        // The bound is a quarter of the package, so buffering it whole anywhere in the process
        // would exceed it.
        QVERIFY2(received.mostResidentGrowth < 16 * mebibyte,
                 qPrintable(QStringLiteral("resident size grew by %1 bytes").arg(received.mostResidentGrowth)));
    }
};

QTEST_GUILESS_MAIN(ReleaseServerTest)
#include "test_release_server.moc"
