#pragma once

#include <QString>

namespace tavrin {
class BinaryMessenger;
}

namespace tavrin::host {

inline const QString trayChannelName = QStringLiteral("com.orvanta.user/tray");

// Asks the module to show the dashboard page `page` ("connection", "usage"
// or "settings") with "navigate" on the tray channel. Nothing waits for an
// answer: while the login screen shows nobody serves the channel, and the
// call then has no effect.
void sendTrayNavigation(BinaryMessenger &messenger, const QString &page);

} // namespace tavrin::host
