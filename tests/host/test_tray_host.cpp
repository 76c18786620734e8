// The tray icon in a real notification area (trayer under openbox on a
// virtual display of the test's own), driven with real pointer and key
// events through xdotool: a close while connected hides the window and the
// proxy still carries traffic, a click brings the window back, the menu's
// "usage" shows the window and asks the dashboard for its page (only the
// window on the login screen), and "disconnect and quit" disconnects, puts
// the user's proxy settings back and ends the process with its icon.
//
// With TAVRIN_TRAY_SHOTS naming a folder, the test saves the screen there at
// each step worth seeing.

#include "virtual_display.h"

#include <registry_fixture.h>

#include <build_settings.h>
#include <model/connection_mode.h>

#include <QDir>
#include <QProcess>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Another program's proxy and the user's bypass list.
const nlohmann::ordered_json userValues = {
    {"ProxyEnable", dword(0)}, {"ProxyServer", sz("10.0.0.2:3128")}, {"ProxyOverride", sz("<local>")}};

const QString downloadUrl = QStringLiteral("https://%1/__down?bytes=16").arg(build::downloadTestHost);

// The keys to a command of the tray menu: from the top, where nothing is
// chosen yet, each press passes the separators by itself.
const QStringList toUsage{QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")};
const QStringList toDisconnectAndQuit{QStringLiteral("Up")}; // the last, upwards

struct Geometry {
    quint64 window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The X programs of the test, all on its display.
class Desktop {
public:
    explicit Desktop(const VirtualDisplay &display) : m_display(display.name()) {}
    ~Desktop()
    {
        for (auto &program : m_programs) {
            program->terminate();
            program->waitForFinished(5000);
        }
    }

    static bool available()
    {
        for (const char *program : {"openbox", "trayer", "xdotool", "wmctrl", "curl"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return false;
        return true;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        return environment;
    }

    // Starts `program` for the rest of the test.
    void start(const QString &program, const QStringList &arguments)
    {
        auto &process = *m_programs.emplace_back(std::make_unique<QProcess>());
        process.setProcessEnvironment(environment());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        process.waitForStarted();
    }

    // What `program` printed, once it ended with 0; empty otherwise.
    QString run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return {};
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    // Whether `program` ended with 0.
    bool succeeds(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }

    // The mapped windows of process `pid`, where they are on the screen.
    QList<Geometry> windowsOf(qint64 pid) const
    {
        QList<Geometry> found;
        const QStringList ids = run(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                     QString::number(pid)})
                                    .split(u'\n', Qt::SkipEmptyParts);
        for (const QString &id : ids) {
            if (const auto geometry = geometryOf(id.toULongLong()))
                found << *geometry;
        }
        return found;
    }
    std::optional<Geometry> geometryOf(quint64 window) const
    {
        const QString shell =
            run(QStringLiteral("xdotool"),
                {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
        if (shell.isEmpty())
            return std::nullopt;
        QMap<QString, int> values;
        for (const QString &line : shell.split(u'\n', Qt::SkipEmptyParts))
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        return Geometry{window, values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
    }

    // The HTTP status of a download through the proxy on loopback `port`,
    // "000" when nothing answered. The certificate authority the client's
    // probe server was issued by is its own process's, so it is not checked.
    QString statusThrough(const QString &port) const
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-k"), QStringLiteral("-m"), QStringLiteral("5"),
                    QStringLiteral("-o"), QProcess::nullDevice(), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                    QStringLiteral("-x"), QStringLiteral("http://127.0.0.1:") + port, downloadUrl});
        curl.waitForFinished(10000);
        return QString::fromLatin1(curl.readAllStandardOutput());
    }

    // Saves the screen as `name`.png when TAVRIN_TRAY_SHOTS names a folder.
    void shoot(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("TAVRIN_TRAY_SHOTS");
        if (folder.isEmpty())
            return;
        QTest::qWait(300); // the last frame and the panel's redraw
        QDir().mkpath(folder);
        run(QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QDir(folder).filePath(name + QStringLiteral(".png"))});
    }

private:
    QString m_display;
    std::vector<std::unique_ptr<QProcess>> m_programs;
};

// Which of a client's windows is which: the icon is the one the panel
// shrank to its own height, the main window the wide one, a menu the rest.
bool isIcon(const Geometry &window)
{
    return window.width <= 64 && window.height <= 64;
}
bool isMainWindow(const Geometry &window)
{
    return window.width >= 500;
}

// One tray client process and its lines.
class TrayClient {
public:
    TrayClient(const Desktop &desktop, const RegistryFixture &registry, const QTemporaryDir &folders,
               const QString &mode)
    {
        QProcessEnvironment environment = registry.environment();
        const QProcessEnvironment x = desktop.environment();
        environment.insert(QStringLiteral("DISPLAY"), x.value(QStringLiteral("DISPLAY")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folders.path());
        environment.insert(QStringLiteral("LOCALAPPDATA"), folders.filePath(QStringLiteral("local")));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TAVRIN_TRAY_CLIENT), {mode});
        m_process.waitForStarted();
    }
    ~TrayClient()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    bool finish(int limitMs)
    {
        return m_process.waitForFinished(limitMs) && m_process.exitStatus() == QProcess::NormalExit;
    }

    // The value of the first line that starts with `word`, waiting up to
    // `limitMs` for it; none when it did not come.
    std::optional<QString> line(const QString &word, int limitMs = 30000)
    {
        const QString prefix = word + u' ';
        QElapsedTimer waited;
        waited.start();
        while (true) {
            for (qsizetype index = 0; index < m_lines.size(); ++index) {
                if (m_lines[index].startsWith(prefix))
                    return m_lines.takeAt(index).mid(prefix.size());
            }
            if (waited.elapsed() >= limitMs || !m_process.waitForReadyRead(int(limitMs - waited.elapsed())))
                if (!m_process.canReadLine())
                    return std::nullopt;
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        }
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

} // namespace

class TrayHostTest : public QObject {
    Q_OBJECT

    VirtualDisplay m_display;
    std::unique_ptr<Desktop> m_desktop;

    // Waits until the client's icon is in the panel and returns it.
    std::optional<Geometry> iconOf(const TrayClient &client)
    {
        std::optional<Geometry> icon;
        (void)QTest::qWaitFor(
            [&] {
                for (const Geometry &window : m_desktop->windowsOf(client.pid()))
                    if (isIcon(window))
                        icon = window;
                return icon.has_value() || !client.running();
            },
            30000);
        return icon;
    }
    bool mainWindowShown(const TrayClient &client, bool shown)
    {
        return QTest::qWaitFor(
            [&] {
                const QList<Geometry> windows = m_desktop->windowsOf(client.pid());
                return std::any_of(windows.begin(), windows.end(), isMainWindow) == shown;
            },
            10000);
    }
    std::optional<Geometry> mainWindowOf(const TrayClient &client)
    {
        for (const Geometry &window : m_desktop->windowsOf(client.pid()))
            if (isMainWindow(window))
                return window;
        return std::nullopt;
    }
    // Closes the main window as its own close button does (the window
    // manager's close request); true once it is no longer shown.
    bool closeMainWindow(const TrayClient &client)
    {
        const auto window = mainWindowOf(client);
        return window
            && m_desktop->succeeds(
                QStringLiteral("wmctrl"),
                {QStringLiteral("-i"), QStringLiteral("-c"), QStringLiteral("0x%1").arg(window->window, 0, 16)})
            && mainWindowShown(client, false);
    }
    // Opens the icon's menu with a right click.
    bool openMenu(const TrayClient &client, const Geometry &icon)
    {
        return click(icon, 3)
            && QTest::qWaitFor(
                   [&] {
                       const QList<Geometry> windows = m_desktop->windowsOf(client.pid());
                       return std::any_of(windows.begin(), windows.end(), [](const Geometry &window) {
                           return !isIcon(window) && !isMainWindow(window);
                       });
                   },
                   10000);
    }
    bool click(const Geometry &icon, int button)
    {
        return m_desktop->succeeds(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                    QString::number(icon.window), QString::number(icon.width / 2),
                                    QString::number(icon.height / 2), QStringLiteral("click"),
                                    QString::number(button)});
    }
    // Moves through the open menu with `keys` and takes the command there.
    bool chooseFromMenu(const QStringList &keys)
    {
        QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")};
        return m_desktop->succeeds(QStringLiteral("xdotool"), arguments + keys + QStringList{QStringLiteral("Return")});
    }

private slots:
    void initTestCase()
    {
        if (m_display.name().isEmpty() || !Desktop::available())
            QSKIP("Xvfb, openbox, trayer, xdotool, wmctrl or curl is not installed");
        m_desktop = std::make_unique<Desktop>(m_display);
        m_desktop->start(QStringLiteral("openbox"), {});
        m_desktop->start(QStringLiteral("trayer"),
                         {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                          QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                          QStringLiteral("--height"), QStringLiteral("32")});
    }
    void cleanupTestCase() { m_desktop.reset(); }

    void whileConnectedTheTrayKeepsTheClientAndEndsIt()
    {
        RegistryFixture registry;
        registry.setValues(userValues);
        QTemporaryDir folders;
        TrayClient client(*m_desktop, registry, folders, QStringLiteral("connected"));
        const auto port = client.line(QStringLiteral("proxy"));
        QVERIFY(port);
        QVERIFY(text(registry.values()) != text(userValues));
        const auto icon = iconOf(client);
        QVERIFY(icon);
        QVERIFY(mainWindowShown(client, true));
        m_desktop->shoot(QStringLiteral("connected-window-and-icon"));

        QVERIFY(closeMainWindow(client));
        QVERIFY(client.running());
        QCOMPARE(m_desktop->statusThrough(*port), QStringLiteral("200"));
        QVERIFY(text(registry.values()) != text(userValues));
        m_desktop->shoot(QStringLiteral("connected-hidden-to-tray"));

        QVERIFY(click(*icon, 1));
        QVERIFY(mainWindowShown(client, true));

        // "Usage" while the window is hidden: the window comes back on it.
        QVERIFY(closeMainWindow(client));
        QVERIFY(openMenu(client, *icon));
        m_desktop->shoot(QStringLiteral("connected-menu"));
        QVERIFY(chooseFromMenu(toUsage));
        QCOMPARE(client.line(QStringLiteral("page")), QStringLiteral("1"));
        QVERIFY(mainWindowShown(client, true));
        m_desktop->shoot(QStringLiteral("connected-usage-page"));

        QVERIFY(openMenu(client, *icon));
        QVERIFY(chooseFromMenu(toDisconnectAndQuit));
        QCOMPARE(client.line(QStringLiteral("ended")), QString::number(int(ConnectionPhase::disconnected)));
        QVERIFY(client.finish(10000));
        QCOMPARE(text(registry.values()), text(userValues));
        QCOMPARE(m_desktop->statusThrough(*port), QStringLiteral("000"));
        QVERIFY(!m_desktop->geometryOf(icon->window));
    }

    void onTheLoginScreenUsageShowsOnlyTheWindow()
    {
        RegistryFixture registry;
        QTemporaryDir folders;
        TrayClient client(*m_desktop, registry, folders, QStringLiteral("signedOut"));
        const auto icon = iconOf(client);
        QVERIFY(icon);
        QVERIFY(mainWindowShown(client, true));
        m_desktop->shoot(QStringLiteral("signed-out-window-and-icon"));
        QVERIFY(closeMainWindow(client));

        QVERIFY(openMenu(client, *icon));
        m_desktop->shoot(QStringLiteral("signed-out-menu"));
        QVERIFY(chooseFromMenu(toUsage));
        QVERIFY(mainWindowShown(client, true));
        QVERIFY(!client.line(QStringLiteral("page"), 1000));

        QVERIFY(openMenu(client, *icon));
        QVERIFY(chooseFromMenu(toDisconnectAndQuit));
        QVERIFY(client.finish(10000));
        QVERIFY(!m_desktop->geometryOf(icon->window));
    }
};

QTEST_GUILESS_MAIN(TrayHostTest)

#include "test_tray_host.moc"
