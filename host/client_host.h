#pragma once

class QQuickWindow;

namespace tavrin {
class BinaryMessenger;
class VpnState;
class WindowExitGuard;
} // namespace tavrin

namespace tavrin::host {

// Runs the client from its first frame to its end and returns the event
// loop's exit code: `shown` appears at its first frame with the tray icon,
// a close hides it to the tray and only `guard`'s exit ends it, later copies
// of the session bring it back, and the end of the session puts the system
// proxy back and stops the core first. `state` is the client over which the
// tray follows the connection; the tray asks the module for pages through
// `messenger`. All of them outlive the call.
int runClient(QQuickWindow &shown, WindowExitGuard &guard, VpnState &state, BinaryMessenger &messenger);

} // namespace tavrin::host
