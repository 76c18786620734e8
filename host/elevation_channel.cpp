#include "elevation_channel.h"

#include "previous_client.h"

#include <support/method_channel.h>

namespace tavrin::host {

namespace {

MethodResult failure(const char *code)
{
    return MethodResult::error(QString::fromLatin1(code), QString());
}

} // namespace

QStringList elevationSwitches(const platform::ProcessIdentity &client)
{
    return {enableTunSwitch,
            waitForClientSwitch + QString::number(client.pid) + u':' + QString::number(client.started)};
}

QString executableFolder(const QString &path)
{
    const qsizetype last = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return last < 0 ? QString() : path.left(last);
}

ElevationChannel::ElevationChannel(BinaryMessenger &messenger, std::function<ElevationTarget()> target,
                                   std::function<void()> closeClient)
    : m_messenger(messenger), m_target(std::move(target)), m_closeClient(std::move(closeClient))
{
    MethodChannel(m_messenger, elevationChannelName)
        .setMethodCallHandler([this](const QString &method, const QVariant &) {
            if (method != QLatin1String("relaunchForTun"))
                return MethodResult::notImplemented();
            return relaunchForTun();
        });
}

// The copy is let go with the window: it still runs, but nothing watches it.
ElevationChannel::~ElevationChannel()
{
    MethodChannel(m_messenger, elevationChannelName).setMethodCallHandler({});
}

MethodResult ElevationChannel::relaunchForTun()
{
    if (m_copy)
        return failure("handoff_pending");
    const platform::ProcessIdentity self = platform::currentProcessIdentity();
    // Without its start time the copy could not tell this process from a
    // later one with the same id.
    if (self.started == 0)
        return failure("elevation_failed");
    const ElevationTarget target = m_target();
    ElevationStart start = launchElevated(target, elevationSwitches(self));
    switch (start.outcome) {
    case ElevationStart::Outcome::declined:
        return MethodResult::success(false);
    case ElevationStart::Outcome::failed:
        return failure("elevation_failed");
    case ElevationStart::Outcome::started:
        break;
    }
    m_copy = std::move(start.copy);
    if (!m_watch)
        m_watch = std::make_unique<ElevatedCopyWatch>(target.window, [this] { checkCopy(); });
    m_watch->start();
    // Queued, so the module has its answer before the close reaches it.
    QMetaObject::invokeMethod(
        this, [this] { m_closeClient(); }, Qt::QueuedConnection);
    return MethodResult::success(true);
}

// A copy that ended before this client did (its wait ran out) frees the way
// for another try.
void ElevationChannel::checkCopy()
{
    if (!m_copy || !m_copy->ended())
        return;
    m_watch->stop();
    m_copy.reset();
}

} // namespace tavrin::host
