#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavrin::host {

namespace {

const QByteArray activationLine = QByteArrayLiteral("activate\n");

// Where a session-wide object lives: the session's runtime folder, which the
// login manager makes per user and per session, or, without one, the
// temporary folder with the user's id in the name.
QString sessionObjectPath(const QString &name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + u'/' + name;
    return QDir::tempPath() + u'/' + name + u'-' + QString::number(getuid());
}

QString lockPath()
{
    // The Windows name's "Local\" prefix says "this session", which the folder says here.
    return sessionObjectPath(instanceLockName.section(u'\\', -1) + QStringLiteral(".lock"));
}

QString activationPath()
{
    return sessionObjectPath(activationMessageName);
}

} // namespace

InstanceLock::InstanceLock()
{
    const int file = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) {
        m_state = errno == EACCES ? State::heldElsewhere : State::failed;
        return;
    }
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        m_state = errno == EWOULDBLOCK ? State::heldElsewhere : State::failed;
        ::close(file);
        return;
    }
    m_handle = file;
    m_state = State::acquired;
}

InstanceLock::~InstanceLock()
{
    release();
}

void InstanceLock::release()
{
    if (m_handle)
        ::close(int(m_handle)); // closing the descriptor lets go of the lock
    m_handle = 0;
}

std::optional<quintptr> findRunningWindow()
{
    QLocalSocket probe;
    probe.connectToServer(activationPath());
    if (!probe.waitForConnected(100))
        return std::nullopt;
    probe.disconnectFromServer();
    return 1;
}

void activateRunningWindow(quintptr)
{
    QLocalSocket socket;
    socket.connectToServer(activationPath());
    if (!socket.waitForConnected(100))
        return;
    socket.write(activationLine);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
}

struct InstancePresence::Native {
    QLocalServer server;
};

InstancePresence::InstancePresence(PresenceCalls calls) : m_native(std::make_unique<Native>())
{
    // Only the lock's holder gets here, so a socket left behind by a client
    // that crashed is stale and may go.
    QLocalServer::removeServer(activationPath());
    m_native->server.setSocketOptions(QLocalServer::UserAccessOption);
    m_native->server.listen(activationPath());
    QObject::connect(&m_native->server, &QLocalServer::newConnection, &m_native->server,
                     [server = &m_native->server, activate = std::move(calls.activate)] {
                         while (QLocalSocket *peer = server->nextPendingConnection()) {
                             QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                             QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, activate] {
                                 while (peer->canReadLine())
                                     if (peer->readLine() == activationLine && activate)
                                         activate();
                             });
                         }
                     });
}

InstancePresence::~InstancePresence() = default;

bool InstancePresence::listening() const
{
    return m_native->server.isListening();
}

} // namespace tavrin::host
