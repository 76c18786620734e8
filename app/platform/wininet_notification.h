#pragma once

namespace tavrin::platform {

// Tells WinINet, and every program that reads proxy settings through it, that
// the current user's Internet settings changed: InternetSetOptionW with
// option 39 (settings changed), then 37 (refresh). Blocking; results are
// ignored, because the registry already holds the new values.
void _notifyWinInet();

// How many notifications this process has sent, for tests; outside Windows
// there is no WinINet, so the notification only counts.
int winInetNotificationCount();

} // namespace tavrin::platform
