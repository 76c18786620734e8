#pragma once

#include <QString>

namespace tavrin::host {

// A second start found the running client's window and showed it.
inline QString alreadyRunningText()
{
    return QStringLiteral("TamselVPN 已经在运行中，已打开现有窗口。");
}

// A second start found the lock held but no window to show within about 5 s.
inline QString stillStartingText()
{
    return QStringLiteral("TamselVPN 已经在运行或正在启动，请从托盘打开。");
}

// The single-instance lock could be neither taken nor found held.
inline QString instanceCheckFailedText()
{
    return QStringLiteral("无法检查客户端运行状态，请重试。");
}

// What Windows shows while the client holds up the end of the session to
// put the system proxy back and stop the core.
inline QString sessionEndingText()
{
    return QStringLiteral("正在恢复系统代理并断开连接…");
}

} // namespace tavrin::host
