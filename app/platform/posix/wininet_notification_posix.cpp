/*
 * Counts notifications in a process-wide atomic, so concurrent calls are not lost; nothing resets
 * it.
 */
#include <platform/wininet_notification.h>

#include <atomic>

namespace tavrin::platform {

namespace {
std::atomic<int> notifications{0};
} // namespace

void _notifyWinInet()
{
    ++notifications;
}

int winInetNotificationCount()
{
    return notifications.load();
}

} // namespace tavrin::platform
