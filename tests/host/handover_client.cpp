// A client for the hand-over tests: it serves the host's elevation channel
// as the real host does, asks it for the hand-over once, prints the answer
// ("true", "false" or the error's code) and, when the channel closes it,
// lingers `linger` milliseconds (a real client disconnects first) and ends
// with code 0. Without a close it ends with code 3 after five seconds.
//
//   tavrin_handover_client CLIENT_PROGRAM LAUNCHER LINGER_MS

#include <elevation_channel.h>

#include <support/detached.h>
#include <support/method_channel.h>

#include <QCoreApplication>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <cstdlib>

using namespace tavrin;
using namespace tavrin::host;

namespace {

QCoro::Task<void> askOnce(BinaryMessenger &messenger)
{
    QString answer;
    try {
        const QVariant value =
            co_await MethodChannel(messenger, elevationChannelName).invokeMethod(QStringLiteral("relaunchForTun"));
        answer = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    } catch (const PlatformChannelFailure &failure) {
        answer = failure.code;
    }
    std::printf("%s\n", qPrintable(answer));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4)
        return 2;
    const int lingerMs = arguments[3].toInt();
    BinaryMessenger messenger;
    ElevationChannel elevation(
        messenger,
        [&] {
            return ElevationTarget{arguments[1], arguments[2], 0};
        },
        [lingerMs] { QTimer::singleShot(lingerMs, [] { QCoreApplication::exit(0); }); });
    QTimer::singleShot(0, [&messenger] { runDetached(askOnce(messenger), [](std::exception_ptr) { std::exit(4); }); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}
