// What the core driver itself costs a user on connect and stop, and whether
// hundreds of starts, stops and dead cores leave anything behind. The stand-in
// core runs on the system clock; its records say when each start began,
// listened and ended, so the driver's own share can be told from the core's.
// Run in an optimised build on a quiet machine (see README.md):
//   cmake --preset bench && cmake --build --preset bench --target bench_core_driver
//   build/bench/tests/bench/bench_core_driver
// The Windows build has it too, run under Wine (docs/benchmarks.md).
// It fails (non-zero exit) when a core outlives the cycles, descriptors pile
// up or a configured port stays taken, so it doubles as a soak check.
#include "bench_figures.h"

#include <core_rig.h>
#include <run_task.h>
#include <test_ca.h>

#include <core/driver/desktop_xray.h>
#include <support/child_process.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

#ifdef Q_OS_WIN
#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>
#else
#include <unistd.h>
#endif

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

constexpr int timedRuns = 50;
constexpr int stopCycles = 200;
constexpr int killCycles = 50;
constexpr int descriptorSlack = 4;

#ifdef Q_OS_WIN

// The handles this process holds: Windows' descriptors.
int openDescriptors()
{
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? int(count) : -1;
}

#else

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

#endif

bool portBindable(quint16 port)
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, port);
}

// The loopback TCP ports this process holds a socket on. The soak shares
// the machine with other programs, which may take a released port in the
// meantime; only a port still held here is the driver's leftover.
#ifdef Q_OS_WIN

QSet<quint16> portsHeldHere()
{
    QSet<quint16> held;
    ULONG size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    QByteArray buffer(qsizetype(size), '\0');
    if (GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0) != NO_ERROR)
        return held;
    const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(buffer.constData());
    for (DWORD index = 0; index < table->dwNumEntries; ++index) {
        if (table->table[index].dwOwningPid == GetCurrentProcessId())
            held.insert(ntohs(quint16(table->table[index].dwLocalPort)));
    }
    return held;
}

#else

QSet<quint16> portsHeldHere()
{
    QSet<QByteArray> sockets;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &name : descriptors.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        if (::readlink(QFile::encodeName(descriptors.filePath(name)).constData(), target, sizeof target - 1) > 0)
            sockets.insert(QByteArray(target));
    }
    QFile table(QStringLiteral("/proc/net/tcp"));
    QSet<quint16> held;
    if (!table.open(QIODevice::ReadOnly))
        return held;
    table.readLine(); // the header
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && sockets.contains("socket:[" + fields[9] + "]"))
            held.insert(quint16(fields[1].split(':').value(1).toUInt(nullptr, 16)));
    }
    return held;
}

#endif

// Zeros appended up to `size` bytes: the stand-in still runs (its loader
// ignores what follows the program) and hashes like a core of that size.
void padFile(const QString &path, qint64 size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    const QByteArray block(1024 * 1024, '\0');
    while (file.size() < size)
        QVERIFY(file.write(block.constData(), std::min<qint64>(block.size(), size - file.size())) > 0);
}

const CoreStartRecord *recordOf(const QList<CoreStartRecord> &records, const char *mode)
{
    const auto found = std::find_if(records.begin(), records.end(), [mode](const CoreStartRecord &record) {
        return record.mode == QLatin1String(mode);
    });
    return found == records.end() ? nullptr : &*found;
}

} // namespace

class CoreDriverBenchmark : public QObject {
    Q_OBJECT

    std::unique_ptr<CoreRig> m_rig;
    int m_descriptorsAtStart = 0;
    int m_descriptorsAfterTimedRuns = 0; // growth after this is a leak, not a first use
    QList<qint64> m_processIds;          // every check and core started
    QSet<quint16> m_ports;               // every port any of them was configured with

    void remember(const QList<CoreStartRecord> &records)
    {
        for (const auto &record : records) {
            m_processIds << record.processId;
            for (const quint16 port : configuredPorts(record))
                m_ports.insert(port);
        }
    }

private slots:
    void initTestCase()
    {
        trustTestCertificateAuthority();
        m_rig = std::make_unique<CoreRig>(systemClock());
        m_descriptorsAtStart = openDescriptors();
    }

    void connectAndStop_data()
    {
        QTest::addColumn<qint64>("coreBytes");
        QTest::newRow("stand-in core as built") << qint64(0);
        // The real core is about this large, and its digest is read on connect.
        QTest::newRow("core padded to 60 MB") << qint64(60) * 1024 * 1024;
    }

    // Connect in local proxy mode and stop, timed. The driver's overhead is
    // what is left of a connect once the check, the core's own way to its
    // listeners and the probe's round trip through the node are taken out.
    void connectAndStop()
    {
        QFETCH(qint64, coreBytes);
        CoreRig &rig = *m_rig;
        if (coreBytes > 0) {
            padFile(rig.installation.executable(), coreBytes);
            rig.driver = std::make_unique<DesktopXray>([&rig] { return rig.policy; }, rig.seams());
        }
        Figures connect, overhead, ownShare, stop, bare;
        Figures beforeCheck, check, checkToCore, coreToListening, listeningToProbe, probe; // the connect's steps
        for (int run = 0; run < timedRuns; ++run) {
            // What a process start alone costs here, next to each connect so
            // that both see the same load: the stand-in with no arguments
            // exits as soon as Qt is up. A connect starts two processes.
            ChildProcess idle(ProcessLaunch{
                QStringLiteral(TAVRIN_FAKE_CORE_PROGRAM), {}, QProcessEnvironment::systemEnvironment(), {}, false});
            QElapsedTimer timer;
            timer.start();
            runTask(idle.start());
            runTask(idle.exited());
            bare.values << elapsedMs(timer);

            qint64 verifyingAt = 0;
            const qint64 begunAt = wallMs();
            timer.restart();
            const auto evidence =
                runTask(rig.driver->connect(rig.grant(), ConnectionMode::localProxy, [&](ConnectionPhase phase) {
                    if (phase == ConnectionPhase::verifying)
                        verifyingAt = wallMs();
                }));
            const double connectMs = elapsedMs(timer);
            timer.restart();
            runTask(rig.driver->stop());
            stop.values << elapsedMs(timer);

            const auto records = takeRecords(rig.script);
            remember(records);
            const CoreStartRecord *checked = recordOf(records, "check");
            const CoreStartRecord *ran = recordOf(records, "run");
            QVERIFY(checked && checked->exitedAtMs && ran && ran->listeningAtMs && evidence.latencyMs());
            const double checkMs = double(*checked->exitedAtMs - checked->startedAtMs);
            const double listeningMs = double(*ran->listeningAtMs - ran->startedAtMs);
            const double latencyMs = double(*evidence.latencyMs());
            connect.values << connectMs;
            overhead.values << connectMs - checkMs - listeningMs - latencyMs;
            // The two starts are the system's and the stand-in's; what is left is the driver's own.
            ownShare.values << overhead.values.last() - 2 * bare.values.last();
            beforeCheck.values << double(checked->startedAtMs - begunAt);
            check.values << checkMs;
            checkToCore.values << double(ran->startedAtMs - *checked->exitedAtMs);
            coreToListening.values << listeningMs;
            listeningToProbe.values << double(verifyingAt - *ran->listeningAtMs);
            probe.values << latencyMs;
        }
        m_descriptorsAfterTimedRuns = openDescriptors();
        qInfo("core driver, %d connects (local proxy) and stops, core of %lld bytes, ms:", timedRuns,
              qint64(QFileInfo(rig.installation.executable()).size()));
        qInfo("  %-44s %8s %8s %8s", "", "median", "p95", "max");
        printRow("connect", connect);
        printRow("  driver overhead (target <= 100)", overhead);
        printRow("    less two bare process starts", ownShare);
        printRow("  start to the check running", beforeCheck);
        printRow("  configuration check", check);
        printRow("  check ended to the core running", checkToCore);
        printRow("  core running to listening", coreToListening);
        printRow("  listening to the exit probe", listeningToProbe);
        printRow("  exit probe latency", probe);
        printRow("stop of a cooperative core (target <= 50)", stop);
        printRow("a bare start and exit of the stand-in", bare);
    }

    // Cycles that end with a stop, then cycles whose core is killed under the
    // driver; afterwards nothing the driver started may be left.
    void nothingIsLeftAfterTheCycles()
    {
        CoreRig &rig = *m_rig;
        for (int cycle = 0; cycle < stopCycles; ++cycle) {
            runTask(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
            runTask(rig.driver->stop());
            remember(takeRecords(rig.script));
        }
        QSignalSpy failures(rig.driver.get(), &DesktopXray::failures);
        Figures reported;
        for (int cycle = 0; cycle < killCycles; ++cycle) {
            runTask(rig.driver->connect(rig.grant(), ConnectionMode::localProxy));
            const auto records = takeRecords(rig.script);
            remember(records);
            const CoreStartRecord *ran = recordOf(records, "run");
            QVERIFY(ran);
            QElapsedTimer timer;
            timer.start();
            killProcess(ran->processId);
            QVERIFY2(spinUntil([&] { return failures.size() == cycle + 1; }, 10s),
                     "the driver did not report a killed core");
            reported.values << elapsedMs(timer);
        }

        const int alive = int(std::count_if(m_processIds.begin(), m_processIds.end(), processAlive));
        const int descriptors = openDescriptors();
        QList<quint16> taken, takenElsewhere;
        const QSet<quint16> heldHere = portsHeldHere();
        for (const quint16 port : m_ports) {
            if (!portBindable(port))
                (heldHere.contains(port) ? taken : takenElsewhere) << port;
        }
        qInfo("after %d connect/stop and %d connect/kill cycles (%lld processes, %lld ports):", stopCycles + timedRuns,
              killCycles, qint64(m_processIds.size()), qint64(m_ports.size()));
        printRow("killed core to the failure signal, ms", reported);
        qInfo("  %-44s %8d", "checks and cores alive", alive);
        qInfo("  %-44s %8d (at start %d, after the timed runs %d)", "open descriptors", descriptors,
              m_descriptorsAtStart, m_descriptorsAfterTimedRuns);
        qInfo("  %-44s %8lld", "configured ports still held here", qint64(taken.size()));
        for (const quint16 port : takenElsewhere)
            qInfo("  port %u is not bindable, but another program holds it", port);
        QCOMPARE(alive, 0);
        QVERIFY2(
            std::abs(descriptors - m_descriptorsAtStart) <= descriptorSlack,
            qPrintable(QStringLiteral("%1 descriptors open, %2 at start").arg(descriptors).arg(m_descriptorsAtStart)));
        QVERIFY2(taken.isEmpty(), qPrintable(QStringLiteral("ports still taken: %1").arg(taken.size())));
    }

    void cleanupTestCase() { m_rig.reset(); }
};

QTEST_GUILESS_MAIN(CoreDriverBenchmark)
#include "bench_core_driver.moc"
