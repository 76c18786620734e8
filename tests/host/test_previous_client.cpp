// What a copy started for a hand-over reads from its command line, and how
// it waits for the client that started it.

#include <platform/process_identity.h>
#include <previous_client.h>

#include <QProcess>
#include <QTest>

using namespace tavrin::host;
using namespace std::chrono_literals;

// The test table carries this enum in a typed column, and QTest needs a metatype for that. The
// macro has to stand at global scope and before the first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(WaitRequest::Kind)

namespace {

// Handed to readWaitRequest as the reader's own process id. The "this process" row spells the same
// number in its text, so change both together.
constexpr std::uint32_t ownPid = 4242;

} // namespace

// The table test only parses text against a made-up own id; the other two tests wait on real
// `sleep` children, identified by id and start time.
class PreviousClientTest : public QObject {
    Q_OBJECT

private slots:
    void theSwitchIsReadStrictly_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<WaitRequest::Kind>("kind");
        QTest::addColumn<quint32>("pid");
        QTest::addColumn<quint64>("creation");
        using Kind = WaitRequest::Kind;
        const QString tun = QStringLiteral("--enable-tun-after-uac");
        // The id and creation default to zero and are compared only for Kind::client, so other
        // rows leave them out.
        const auto row = [&](const char *name, QStringList arguments, Kind kind, quint32 pid = 0,
                             quint64 creation = 0) { QTest::newRow(name) << arguments << kind << pid << creation; };
        row("nothing", {}, Kind::none);
        // A well-formed wait value still gives none here, not malformed: without the TUN switch it
        // does not count.
        row("without the TUN switch", {QStringLiteral("--wait-for-client=123:456")}, Kind::none);
        row("TUN alone", {tun}, Kind::none);
        row("both", {tun, QStringLiteral("--wait-for-client=123:456")}, Kind::client, 123, 456);
        row("either order", {QStringLiteral("--wait-for-client=123:456"), tun}, Kind::client, 123, 456);
        // These are 2^32 - 1 and 2^64 - 1, the last values that fit. The two "past" rows below add
        // one to each and must be refused, not wrapped round to 0.
        row("largest numbers", {tun, QStringLiteral("--wait-for-client=4294967295:18446744073709551615")}, Kind::client,
            4294967295u, 18446744073709551615ull);
        row("the first counts", {tun, QStringLiteral("--wait-for-client=7:8"), QStringLiteral("--wait-for-client=x")},
            Kind::client, 7, 8);
        row("no colon", {tun, QStringLiteral("--wait-for-client=123")}, Kind::malformed);
        row("empty", {tun, QStringLiteral("--wait-for-client=")}, Kind::malformed);
        row("trailing characters", {tun, QStringLiteral("--wait-for-client=123:456x")}, Kind::malformed);
        row("second colon", {tun, QStringLiteral("--wait-for-client=123:456:7")}, Kind::malformed);
        row("sign", {tun, QStringLiteral("--wait-for-client=+123:456")}, Kind::malformed);
        row("space", {tun, QStringLiteral("--wait-for-client= 123:456")}, Kind::malformed);
        row("pid zero", {tun, QStringLiteral("--wait-for-client=0:456")}, Kind::malformed);
        row("creation zero", {tun, QStringLiteral("--wait-for-client=123:0")}, Kind::malformed);
        row("empty creation", {tun, QStringLiteral("--wait-for-client=123:")}, Kind::malformed);
        row("pid past 32 bits", {tun, QStringLiteral("--wait-for-client=4294967296:456")}, Kind::malformed);
        row("creation past 64 bits", {tun, QStringLiteral("--wait-for-client=1:18446744073709551616")},
            Kind::malformed);
        // Well formed, but it names ownPid: a process waiting for its own end could only run into
        // the limit.
        row("this process", {tun, QStringLiteral("--wait-for-client=4242:456")}, Kind::malformed);
    }

    void theSwitchIsReadStrictly()
    {
        QFETCH(QStringList, arguments);
        QFETCH(WaitRequest::Kind, kind);
        const WaitRequest request = readWaitRequest(arguments, ownPid);
        QCOMPARE(request.kind, kind);
        if (kind == WaitRequest::Kind::client) {
            QFETCH(quint32, pid);
            QFETCH(quint64, creation);
            QCOMPARE(request.pid, pid);
            QCOMPARE(request.creation, creation);
        }
    }

    // A gone process, and one whose id now names a later process, let the
    // start go on at once; a live one is waited for up to the limit.
    void theWaitKnowsTheProcessByItsCreation()
    {
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(sleeper.waitForStarted());
        const auto pid = std::uint32_t(sleeper.processId());
        const auto creation = tavrin::platform::processStartTime(pid);
        QVERIFY(creation);

        QElapsedTimer elapsed;
        elapsed.start();
        // The id is alive but the start time is off by one, which stands for an id reused by a
        // later process. The answer must come at once, not after 10 s.
        QCOMPARE(awaitClientEnd(pid, *creation + 1, 10s), ClientEnd::ended);
        QVERIFY(elapsed.elapsed() < 1000);
        QCOMPARE(awaitClientEnd(pid, *creation, 200ms), ClientEnd::stillRunning);
        // The timer is not restarted between the waits, so this bound and the later one cover
        // everything since the first call.
        QVERIFY(elapsed.elapsed() >= 200);

        sleeper.kill();
        QVERIFY(sleeper.waitForFinished());
        // waitForFinished has reaped the child, so its id no longer names it.
        QCOMPARE(awaitClientEnd(pid, *creation, 10s), ClientEnd::ended);
        QVERIFY(elapsed.elapsed() < 2000);
    }

    void aClientThatEndsWithinTheLimitLetsTheStartGoOn()
    {
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("0.5")});
        QVERIFY(sleeper.waitForStarted());
        const auto pid = std::uint32_t(sleeper.processId());
        const auto creation = tavrin::platform::processStartTime(pid);
        QVERIFY(creation);
        const QString value = QStringLiteral("--wait-for-client=%1:%2").arg(pid).arg(*creation);
        QElapsedTimer elapsed;
        elapsed.start();
        // The child ends unreaped while the wait runs: a zombie still counts as
        // its process until reaped, and its end is seen all the same.
        QVERIFY(waitForPreviousClient({QStringLiteral("--enable-tun-after-uac"), value}, 10s));
        // The child sleeps 500 ms, but the timer starts only after its launch and the start time
        // lookup; the lower bound leaves 200 ms for that.
        QVERIFY(elapsed.elapsed() >= 300);
        // Half the 10 s limit, so a wait that merely ran out would fail here.
        QVERIFY(elapsed.elapsed() < 5000);
    }
};

QTEST_GUILESS_MAIN(PreviousClientTest)

#include "test_previous_client.moc"
