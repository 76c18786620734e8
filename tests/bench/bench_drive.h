#pragma once

#include <connection_client.h>
#include <vpn_state_probe.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tavrin::test {

// Runs the event loop until `until` holds, moving the client's clock along
// with the wall clock; a scheduled reconnect is let go at once instead, as
// nothing runs while it waits. False when `limit` of real time passed first.
inline bool drive(ConnectionClient &c, const std::function<bool()> &until,
                  std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    QElapsedTimer wall;
    wall.start();
    qint64 followed = 0;
    while (!until()) {
        if (wall.hasExpired(limit.count()))
            return false;
        if (VpnStateProbe::connection(c.state()).reconnect().timer) {
            c.clock().advance(std::chrono::seconds(1));
            continue;
        }
        QEventLoop loop;
        QTimer::singleShot(2, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const qint64 now = wall.elapsed();
        c.clock().advance(Milliseconds(now - followed));
        followed = now;
    }
    return true;
}

} // namespace tavrin::test
