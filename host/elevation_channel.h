#pragma once

#include "elevation_launch.h"

#include <platform/process_identity.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tavrin {
class BinaryMessenger;
class MethodResult;
} // namespace tavrin

namespace tavrin::host {

inline const QString elevationChannelName = QStringLiteral("com.orvanta.user/elevation");

// The switches of the elevated copy: the TUN switch, and the wait for
// `client` by its id and start time, both decimal.
QStringList elevationSwitches(const platform::ProcessIdentity &client);

// Serves "relaunchForTun" on the elevation channel: starts an elevated copy
// of the client that waits for this one, and closes this one. Replies true
// when the copy started, false when the user declined the prompt, error
// "handoff_pending" while a copy started earlier still runs and error
// "elevation_failed" for anything else; any other method is not
// implemented. Stops serving when destroyed.
class ElevationChannel : public QObject {
    Q_OBJECT
public:
    // `target` names what to start at each call; `closeClient` ends this
    // client through the exit marker after a copy started. `messenger`
    // outlives the channel.
    ElevationChannel(BinaryMessenger &messenger, std::function<ElevationTarget()> target,
                     std::function<void()> closeClient);
    ~ElevationChannel() override;

    // Whether a started copy is held, with its watch running.
    bool watching() const { return m_watch && m_watch->running(); }

private:
    MethodResult relaunchForTun();
    void checkCopy();

    BinaryMessenger &m_messenger;
    std::function<ElevationTarget()> m_target;
    std::function<void()> m_closeClient;
    std::unique_ptr<ElevatedCopy> m_copy;
    std::unique_ptr<ElevatedCopyWatch> m_watch;
};

} // namespace tavrin::host
