// The demo's update end to end, with real processes on a virtual display:
// the demo client, connected in system proxy mode, checks, downloads and
// installs the published next version; the demo's PowerShell unpacks it,
// waits for the client to exit, swaps the installation folders and starts
// the real client of the new folder, which signs in again from the
// remembered login. A next version that cannot start brings the previous
// one back.
#include "demo_installation.h"
#include "demo_service.h"
#include "demo_setup.h"
#include "demo_update_journal.h"

#include <virtual_display.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace tavrin;
using namespace tavrin::test;

Q_DECLARE_METATYPE(tavrin::demo::DemoService::NextVersion)

namespace {

// Another program's proxy, switched off: what the connection replaces and
// the disconnect must put back.
const QByteArray proxyBefore =
    R"({"ProxyEnable":{"type":"REG_DWORD","data":0},"ProxyServer":{"type":"REG_SZ","data":"10.0.0.2:3128"}})";

QJsonObject proxyBeforeValues()
{
    return QJsonDocument::fromJson(proxyBefore).object();
}

// Whether the display shows a window of the process `pid`.
bool showsWindowOf(const QString &display, qint64 pid)
{
    QProcess search;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    search.setProcessEnvironment(environment);
    search.start(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    return search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().isEmpty();
}

void endProcess(qint64 pid)
{
    if (!demo::processRunning(pid))
        return;
    ::kill(pid_t(pid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!demo::processRunning(pid), 10000);
}

} // namespace

class TestDemoRelaunch : public QObject {
    Q_OBJECT

    VirtualDisplay m_display;
    QTemporaryDir m_home;
    std::unique_ptr<demo::DemoService> m_service;

    QString homePath(const QString &name) const { return m_home.filePath(name); }

    // A demo installation as the demo makes it, with the driven client in
    // it, and no storage, journal or update from an earlier test.
    QString freshInstallation()
    {
        for (const char *folder : {"client", "client.update", "client.previous", "local", "data", "config"})
            QDir(homePath(QString::fromLatin1(folder))).removeRecursively();
        QFile::remove(m_service->updateJournalPath());
        const QString installation = demo::installDemoClient(m_home.path());
        QFile::copy(QStringLiteral(TAVRIN_DEMO_UPDATE_DRIVE), QDir(installation).filePath("tavrin_demo_update_drive"));
        QFile store(homePath(QStringLiteral("windows/registry.json")));
        if (!store.open(QIODevice::WriteOnly) || store.write("{\"values\":" + proxyBefore + "}") <= 0)
            qFatal("cannot seed the registry stand-in");
        return installation;
    }

    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment environment = m_service->clientEnvironment(QProcessEnvironment::systemEnvironment());
        environment.insert(QStringLiteral("DISPLAY"), m_display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QString runtime = homePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("HOME"), m_home.path());
        return environment;
    }

    QJsonObject proxyNow() const
    {
        QFile store(homePath(QStringLiteral("windows/registry.json")));
        if (!store.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(store.readAll()).object().value(QStringLiteral("values")).toObject();
    }

    // What the relaunch steps and the clients they started wrote, for a
    // failure's message.
    QString relaunchTrail() const
    {
        QFile journal(m_service->updateJournalPath());
        QFile log(homePath(QStringLiteral("relaunched-client.log")));
        return QStringLiteral("journal:\n%1\nrelaunched clients:\n%2")
            .arg(QString::fromUtf8(journal.open(QIODevice::ReadOnly) ? journal.readAll() : QByteArray()),
                 QString::fromUtf8(log.open(QIODevice::ReadOnly) ? log.readAll().right(2000) : QByteArray()));
    }

    // Requests for the catalog that carried the demo account's token.
    int signedInCatalogRequests() const
    {
        int count = 0;
        for (const RecordedRequest &request : m_service->controller().requestsTo("/v1/catalog"))
            count += m_service->controller().accountOf(request) == QLatin1String("demo");
        return count;
    }

private slots:
    void initTestCase()
    {
        if (m_display.name().isEmpty())
            QSKIP("no Xvfb to show the clients on");
        demo::adoptDemoMaterial();
        QVERIFY(m_home.isValid());
        m_service = std::make_unique<demo::DemoService>(30, m_home.path(), TAVRIN_DEMO_PORT);
    }

    void theInstalledVersionReplacesTheConnectedClient_data()
    {
        QTest::addColumn<demo::DemoService::NextVersion>("next");
        QTest::addColumn<QString>("versionAfter"); // the version file of the installation after; empty: none
        QTest::newRow("the next version starts") << demo::DemoService::NextVersion::starts << demo::demoNextVersion;
        QTest::newRow("the next version cannot start") << demo::DemoService::NextVersion::failsToStart << QString();
    }

    void theInstalledVersionReplacesTheConnectedClient()
    {
        QFETCH(demo::DemoService::NextVersion, next);
        QFETCH(QString, versionAfter);
        m_service->publishRelease(next);
        const QString installation = freshInstallation();
        const demo::DemoUpdateJournal journal(m_service->updateJournalPath());

        QProcess driven;
        driven.setProcessEnvironment(clientEnvironment());
        driven.setWorkingDirectory(installation);
        driven.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driven.start(QDir(installation).filePath("tavrin_demo_update_drive"), {QStringLiteral("jp")});
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += driven.readAllStandardOutput()).contains("connected\n")
                                     || driven.state() == QProcess::NotRunning,
                                 60000);
        QVERIFY2(output.contains("connected\n"), output.constData());
        // Connected, the system proxy is the client's.
        QVERIFY(proxyNow()
                    .value(QStringLiteral("ProxyServer"))
                    .toObject()
                    .value("data")
                    .toString()
                    .startsWith(QStringLiteral("127.0.0.1:")));

        QTRY_VERIFY_WITH_TIMEOUT(driven.state() == QProcess::NotRunning, 60000);
        output += driven.readAllStandardOutput();
        QVERIFY2(driven.exitStatus() == QProcess::NormalExit && driven.exitCode() == 0, output.constData());
        const qint64 clicked = output.mid(output.indexOf("clicked ") + 8).split('\n').first().toLongLong();
        const int signedInBefore = signedInCatalogRequests();

        // When the relaunch step began, the connection was closed and the
        // other program's proxy back.
        const auto relaunching = journal.entriesOf(QStringLiteral("relaunching"));
        QCOMPARE(relaunching.size(), 1);
        QCOMPARE(relaunching.first().value(QStringLiteral("proxy")).toObject(), proxyBeforeValues());

        QTRY_VERIFY_WITH_TIMEOUT(journal.lastStartedClient().has_value(), 10000);
        if (next == demo::DemoService::NextVersion::failsToStart) {
            QTRY_VERIFY_WITH_TIMEOUT(!journal.entriesOf(QStringLiteral("restored")).isEmpty(), 15000);
            QTRY_COMPARE_WITH_TIMEOUT(journal.entriesOf(QStringLiteral("started")).size(), 2, 5000);
        }
        const qint64 client = *journal.lastStartedClient();
        QTRY_VERIFY2_WITH_TIMEOUT(showsWindowOf(m_display.name(), client), qPrintable(relaunchTrail()), 10000);
        const qint64 shownAfterMs = QDateTime::currentMSecsSinceEpoch() - clicked;
        // The figure, and when each step was reached, all from the click.
        const auto stepAfterClick = [&](const char *step) {
            const auto entries = journal.entriesOf(QString::fromLatin1(step));
            return entries.isEmpty() ? -1 : entries.first().value(QStringLiteral("timeMs")).toInteger() - clicked;
        };
        qInfo("relaunch-ms %lld installed %lld relaunching %lld swapped %lld started %lld", shownAfterMs,
              stepAfterClick("installed"), stepAfterClick("relaunching"), stepAfterClick("swapped"),
              stepAfterClick("started"));
        if (next == demo::DemoService::NextVersion::starts)
            QVERIFY2(shownAfterMs <= 5000, qPrintable(QString::number(shownAfterMs)));

        // The client that runs is the installation's, in the expected
        // version, and it signed in again from the remembered login.
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(client)).canonicalFilePath(),
                 QFileInfo(demo::clientProgramIn(installation)).canonicalFilePath());
        QFile version(QDir(installation).filePath(QStringLiteral("version.txt")));
        QCOMPARE(version.open(QIODevice::ReadOnly) ? QString::fromUtf8(version.readAll()).trimmed() : QString(),
                 versionAfter);
        QTRY_VERIFY_WITH_TIMEOUT(signedInCatalogRequests() > signedInBefore, 10000);
        // The relaunch step ends after its start check with that client
        // still running, and nothing swapped back since.
        const qint64 step = relaunching.first().value(QStringLiteral("pid")).toInteger();
        QTRY_VERIFY_WITH_TIMEOUT(!demo::processRunning(step), 15000);
        QVERIFY(demo::processRunning(client));
        QCOMPARE(journal.lastStartedClient(), client);
        QCOMPARE(journal.entriesOf(QStringLiteral("restored")).size(),
                 next == demo::DemoService::NextVersion::starts ? 0 : 1);
        QVERIFY(journal.entriesOf(QStringLiteral("failed")).isEmpty());
        endProcess(client);
    }
};

QTEST_MAIN(TestDemoRelaunch)
#include "test_demo_relaunch.moc"
