/*
 * Checks that the last pair of local proxy ports survives a write and a load, and that damaged or
 * unusual content loads as no value. Each test runs the asynchronous load and write to completion
 * through runTask, against a directory below a temporary root. LOCALAPPDATA carries that root to
 * the code under test, so init must set it before a test touches storage. The raw-content rows
 * bypass the writer and put bytes straight where the loader looks.
 */
#include <run_task.h>

#include <storage/local_ports_memory.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// JSON written with single quotes, for readable rows.
QByteArray json(const char *text)
{
    // Every single quote is replaced, so a row cannot contain a literal apostrophe.
    return QByteArray(text).replace('\'', '"');
}

} // namespace

// Lets the optional be a column type for addColumn and QFETCH. The macro specialises a Qt template
// and has to stand at global scope.
Q_DECLARE_METATYPE(std::optional<tavrin::LocalProxyPorts>)

class LocalPortsMemoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Must stay the directory the loader derives from LOCALAPPDATA, or writeRaw would fill a file
    // that is not read.
    QString storage() const { return m_root.filePath(QStringLiteral("Orvanta/UserClient")); }
    QString path() const { return storage() + QStringLiteral("/local-ports.json"); }

    // The file is closed on return, so the content is on disk before a load. A failed check leaves
    // only this helper, but still marks the test as failed.
    void writeRaw(const QByteArray &content)
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }

private slots:
    // Runs before every test function and every data row. It also sets LOCALAPPDATA again after
    // the test that unsets it.
    void init()
    {
        QDir(storage()).removeRecursively();
        QVERIFY(QDir().mkpath(storage()));
        qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    }

    void writtenPortsComeBackAndReplaceTheLastOnes()
    {
        QCOMPARE(runTask(loadLocalProxyPorts()), std::nullopt);
        runTask(writeLocalProxyPorts(*LocalProxyPorts::create(10809, 10808)));
        runTask(writeLocalProxyPorts(*LocalProxyPorts::create(1024, 65535)));
        QCOMPARE(runTask(loadLocalProxyPorts()), LocalProxyPorts::create(1024, 65535));
        // Nothing of the replacement is left beside the file.
        QCOMPARE(QDir(storage()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("local-ports.json")});
    }

    // Anything but exactly what a write leaves is no memory at all.
    void onlyAnExactFileIsRemembered_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::optional<LocalProxyPorts>>("expected");
        const auto ports = LocalProxyPorts::create(10809, 10808);
        QTest::newRow("as written") << json("{'version':1,'http':10809,'socks':10808}") << ports;
        QTest::newRow("lowest and highest ports")
            << json("{'version':1,'http':1024,'socks':65535}") << LocalProxyPorts::create(1024, 65535);
        // The JSON is 40 bytes, so with 1000 spaces it is 1040 and left() really cuts at a limit
        // of 1024. Trailing spaces keep the JSON valid, which leaves size as the only reason to
        // refuse the longer rows.
        const QByteArray padded = json("{'version':1,'http':10809,'socks':10808}") + QByteArray(1000, ' ');
        QTest::newRow("1024 bytes") << padded.left(localPortsFileLimit) << ports;
        QTest::newRow("1025 bytes") << padded.left(localPortsFileLimit) + ' ' << std::optional<LocalProxyPorts>();
        QTest::newRow("a megabyte") << json("{'version':1,'http':10809,'socks':10808}") + QByteArray(1 << 20, ' ')
                                    << std::optional<LocalProxyPorts>();
        // The numeric rows wrap on purpose: 4294978105 is 2^32 + 10809 and 9223372036854786617 is
        // 2^63 + 10809, so a narrowing conversion would turn the first into an acceptable port.
        const std::pair<const char *, QByteArray> refused[] = {
            {"empty", ""},
            {"not JSON", "10809 10808"},
            {"cut short", json("{'version':1,'http':10809,'so")},
            {"an array", "[10809,10808]"},
            {"no version", json("{'http':10809,'socks':10808}")},
            {"version 2", json("{'version':2,'http':10809,'socks':10808}")},
            {"version as text", json("{'version':'1','http':10809,'socks':10808}")},
            {"no SOCKS port", json("{'version':1,'http':10809}")},
            {"a fourth member", json("{'version':1,'http':10809,'socks':10808,'pac':10810}")},
            {"port as text", json("{'version':1,'http':'10809','socks':10808}")},
            {"fractional port", json("{'version':1,'http':10809.0,'socks':10808}")},
            {"privileged port", json("{'version':1,'http':1023,'socks':10808}")},
            {"port zero", json("{'version':1,'http':10809,'socks':0}")},
            {"negative port", json("{'version':1,'http':-10809,'socks':10808}")},
            {"port past 65535", json("{'version':1,'http':65536,'socks':10808}")},
            {"port past 32 bits", json("{'version':1,'http':4294978105,'socks':10808}")},
            {"port past 63 bits", json("{'version':1,'http':9223372036854786617,'socks':10808}")},
            {"the same port twice", json("{'version':1,'http':10809,'socks':10809}")},
        };
        for (const auto &[name, content] : refused)
            QTest::newRow(name) << content << std::optional<LocalProxyPorts>();
    }

    void onlyAnExactFileIsRemembered()
    {
        QFETCH(QByteArray, content);
        QFETCH(std::optional<LocalProxyPorts>, expected);
        writeRaw(content);
        QCOMPARE(runTask(loadLocalProxyPorts()), expected);
    }

    void anUnreadableFileOrNoStorageIsNoMemory()
    {
        // A directory in the file's place exists but cannot be opened for reading. It must go
        // again before the write below.
        QVERIFY(QDir().mkpath(path()));
        QCOMPARE(runTask(loadLocalProxyPorts()), std::nullopt);
        QVERIFY(QDir(path()).removeRecursively());

        // A valid file exists first, so an empty result afterwards comes from the missing
        // location.
        runTask(writeLocalProxyPorts(*LocalProxyPorts::create(10809, 10808)));
        qunsetenv("LOCALAPPDATA");
        const QByteArray home = qgetenv("XDG_DATA_HOME");
        qunsetenv("XDG_DATA_HOME");
        const QByteArray userHome = qgetenv("HOME");
        qunsetenv("HOME");
        // The result is kept and compared only after the variables are back, because a failing
        // QCOMPARE returns at once and would leave later tests without them.
        const auto loaded = runTask(loadLocalProxyPorts());
        qputenv("XDG_DATA_HOME", home);
        qputenv("HOME", userHome);
        QCOMPARE(loaded, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(LocalPortsMemoryTest)
#include "test_local_ports_memory.moc"
