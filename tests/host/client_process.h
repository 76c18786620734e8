#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace tavrin::test {

// A virtual X display of the test's own, for clients that need a real one.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (m_server.waitForReadyRead(10000))
            m_name = u':' + QString::fromLatin1(m_server.readLine().trimmed());
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    // ":N", or empty when no display could be started.
    const QString &name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// What client processes of one session share: the display, the session's
// runtime folder (the lock and the activation socket) and the user folders.
struct ClientSession {
    const VirtualDisplay &display;
    QTemporaryDir folders;

    explicit ClientSession(const VirtualDisplay &display_) : display(display_)
    {
        QFile::setPermissions(folders.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The session's runtime folder; a test may name another.
    QString runtime = folders.path();
    QString runtimeFolder() const { return runtime; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        environment.insert(QStringLiteral("LOCALAPPDATA"), folders.filePath(QStringLiteral("local")));
        environment.insert(QStringLiteral("TAVRIN_MESSAGE_BOX_ECHO"), QStringLiteral("1"));
        return environment;
    }
};

// One start of the client program, and what it printed.
class ClientProcess {
public:
    ClientProcess(const ClientSession &session, const QStringList &arguments = {})
    {
        m_process.setProcessEnvironment(session.environment());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_started.start();
        m_process.start(QStringLiteral(TAVRIN_CLIENT_PROGRAM), arguments);
        m_process.waitForStarted();
    }
    ~ClientProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The exit code once the program ended within `limitMs`, else none.
    std::optional<int> finish(int limitMs)
    {
        if (!m_process.waitForFinished(limitMs) || m_process.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        m_elapsedMs = m_started.elapsed();
        m_output += m_process.readAllStandardOutput();
        return m_process.exitCode();
    }
    // How long it ran, once finished.
    qint64 elapsedMs() const { return m_elapsedMs; }
    QString output() const { return QString::fromUtf8(m_output); }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QElapsedTimer m_started;
    QByteArray m_output;
    qint64 m_elapsedMs = 0;
};

} // namespace tavrin::test
