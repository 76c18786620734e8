#pragma once

#include <QString>

namespace tavrin {
class BinaryMessenger;
}

namespace tavrin::host {

inline const QString sessionChannelName = QStringLiteral("com.orvanta.user/session");

// Serves "protect" and "unprotect" for the application module on the session
// channel: each call is answered at once, on the calling thread, and the host
// keeps nothing between calls.
void registerSessionChannel(BinaryMessenger &messenger);

} // namespace tavrin::host
