#pragma once

#include <QString>

namespace tavrin::host {

enum class MessageIcon { information, error };

// Shows a modal message box titled with the client's title and waits until it
// is dismissed; brought to the foreground, owned by the window `owner` (a
// native window id, 0 for none). With TAVRIN_MESSAGE_BOX_ECHO set the box is
// not shown: "message-box <icon> <text>" goes to standard output instead, so
// that a test can read what a person would have seen.
void showMessageBox(MessageIcon icon, const QString &text, quintptr owner = 0);

// The OS half: the box itself, MessageBoxW on Windows, a plain dialog on POSIX.
void showNativeMessageBox(MessageIcon icon, const QString &text, quintptr owner);

} // namespace tavrin::host
