#include "server_thread.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QThread>

namespace tavrin::test {

// Only the thread an object lives in may move it, so the hosted objects go
// back from this thread, once its event loop has ended: a timer of theirs
// still pending there then dies with the loop instead of firing on objects
// the other thread owns again.
class ServerThread::Loop : public QThread {
public:
    Loop() : m_home(QThread::currentThread()) { setObjectName(QStringLiteral("servers")); }

    void add(QObject &object)
    {
        const QMutexLocker lock(&m_mutex);
        m_hosted << &object;
    }

protected:
    void run() override
    {
        exec();
        const QMutexLocker lock(&m_mutex);
        for (const QPointer<QObject> &object : std::as_const(m_hosted)) {
            if (object)
                object->moveToThread(m_home);
        }
    }

private:
    QThread *m_home;
    QMutex m_mutex;
    QList<QPointer<QObject>> m_hosted;
};

ServerThread::ServerThread() : m_loop(std::make_unique<Loop>())
{
    m_loop->start();
}

ServerThread::~ServerThread()
{
    m_loop->quit();
    m_loop->wait();
}

void ServerThread::host(QObject &object)
{
    m_loop->add(object);
    object.moveToThread(m_loop.get());
}

} // namespace tavrin::test
