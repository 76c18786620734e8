#include "tray_channel.h"

#include <support/method_channel.h>
#include <support/standard_method_codec.h>

namespace tavrin::host {

void sendTrayNavigation(BinaryMessenger &messenger, const QString &page)
{
    messenger.send(trayChannelName, encodeMethodCall(QStringLiteral("navigate"), page), {});
}

} // namespace tavrin::host
