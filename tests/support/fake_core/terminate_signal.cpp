#include "terminate_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#ifdef Q_OS_WIN

namespace tavrin::test {

// The client's ordinary stop of a console program on Windows ends it at once
// (platform/ordinary_stop.h): no signal ever arrives for the core to answer.
void quitOnTerminate()
{
}

void ignoreTerminate()
{
}

} // namespace tavrin::test

#else

#include <sys/socket.h>
#include <unistd.h>

namespace tavrin::test {
namespace {

int wakeDescriptors[2] = {-1, -1};

// Only async-signal-safe work here: the event loop picks the byte up.
void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeDescriptors[0], &byte, 1);
}

} // namespace

void quitOnTerminate()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, wakeDescriptors) != 0)
        return;
    auto *notifier = new QSocketNotifier(wakeDescriptors[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { QCoreApplication::exit(0); });
    // Installed last, so the handler never runs before the descriptors and the notifier exist.
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

void ignoreTerminate()
{
    std::signal(SIGTERM, SIG_IGN);
}

} // namespace tavrin::test

#endif
