#pragma once

#include <QObject>

#include <memory>

namespace tavrin::test {

// A thread with an event loop of its own on which loopback servers serve, so
// that their TLS handshakes and relaying stay off the thread whose event loop
// is being measured. An object handed over serves there, with its children,
// until the thread is destroyed, which hands it back to the thread that made
// the ServerThread; what it still had pending on its own event loop then
// (timers not among its children) never runs. Meanwhile nothing else may
// touch it, and it must outlive the ServerThread.
class ServerThread {
public:
    ServerThread();  // starts the thread
    ~ServerThread(); // ends its event loop, then hands every hosted object back

    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    // Moves `object` (which has no parent) and its children to the thread.
    void host(QObject &object);

private:
    class Loop;
    std::unique_ptr<Loop> m_loop;
};

} // namespace tavrin::test
