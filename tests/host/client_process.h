#pragma once

#include "virtual_display.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace tavrin::test {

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
