/*
 * Sends a message to standard output or to the native box, never both.
 */
#include "message_box.h"

#include <cstdio>

namespace tavrin::host {

void showMessageBox(MessageIcon icon, const QString &text, quintptr owner)
{
    if (qEnvironmentVariableIsSet("TAVRIN_MESSAGE_BOX_ECHO")) {
        const char *name = icon == MessageIcon::error ? "error" : "information";
        std::printf("message-box %s %s\n", name, text.toUtf8().constData());
        // Piped output is buffered, so a waiting reader needs the flush.
        std::fflush(stdout);
        return;
    }
    showNativeMessageBox(icon, text, owner);
}

} // namespace tavrin::host
