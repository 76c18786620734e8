#pragma once

#include <model/connection_mode.h>

#include <QString>

#include <optional>

namespace tavrin {

// What the mode selector calls a mode ("不改变系统代理", "PAC 模式", ...).
QString connectionModeLabel(ConnectionMode mode);

// The question asked before a connection in a mode that changes the
// computer beyond this app.
struct ConnectionQuestion {
    QString title;
    QString text;
    QString accept; // the button that answers yes; "取消" answers no
};

// The question for `mode`; none for the local proxy, which changes nothing
// outside the app.
std::optional<ConnectionQuestion> connectionQuestion(ConnectionMode mode);

} // namespace tavrin
