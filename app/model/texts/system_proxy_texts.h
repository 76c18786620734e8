#pragma once

#include <QString>

namespace tavrin {

// What the Windows system proxy switch and its recovery journal tell the user.

// Windows did not answer a proxy read or write in time.
inline QString proxySettingsTimedOutText()
{
    return QStringLiteral("Windows 代理设置响应超时，请重试清除本客户端代理");
}

// The Windows proxy settings could not be read.
inline QString proxySettingsUnreadableText()
{
    return QStringLiteral("无法读取 Windows 系统代理设置，请重试。");
}

// The Windows proxy settings could not be written.
inline QString proxySettingsUnwritableText()
{
    return QStringLiteral("无法写入 Windows 代理设置");
}

// The proxy settings from before the connection could not be put back.
inline QString proxySettingsUnrestorableText()
{
    return QStringLiteral("无法恢复 Windows 代理设置");
}

// Windows already uses a PAC script this client did not set.
inline QString foreignPacScriptText()
{
    return QStringLiteral("Windows 已配置 PAC 脚本。可在 Windows 代理设置中关闭脚本，或选择「不改变系统代理」。");
}

// Another program's proxy is switched on.
inline QString foreignProxyInUseText()
{
    return QStringLiteral("Windows 系统代理正在被其他程序使用。请在原程序中关闭系统代理，或选择「不改变系统代理」。");
}

// The settings changed between reading and writing them.
inline QString proxySettingsChangedText()
{
    return QStringLiteral("Windows 代理设置刚发生变化，请重试。");
}

// The old settings hold something that must not go into the journal.
inline QString sensitiveProxySettingsText()
{
    return QStringLiteral("旧代理设置包含敏感内容，请选择仅本机代理。");
}

// The old settings cannot be read exactly enough to put them back.
inline QString inexactProxySettingsText()
{
    return QStringLiteral("旧代理设置无法原样读取和恢复，请在 Windows 代理设置中清除它，或选择「不改变系统代理」。");
}

// A manual proxy of an earlier run is still recorded.
inline QString manualProxyLeftoverText()
{
    return QStringLiteral("发现未清理的旧代理状态，请先执行恢复。");
}

// A PAC script of an earlier run is still recorded.
inline QString pacProxyLeftoverText()
{
    return QStringLiteral("发现旧代理状态，请先清除本客户端代理。");
}

// The port an earlier run recorded still has a listener.
inline QString recordedPortInUseText()
{
    return QStringLiteral("本客户端记录的代理端口仍在使用，请先断开对应连接。");
}

// The recovery journal could not be removed after a restore.
inline QString journalNotRemovedText()
{
    return QStringLiteral("无法删除本客户端的代理恢复记录，请检查存储目录。");
}

// The recovery journal is not JSON.
inline QString journalCorruptText()
{
    return QStringLiteral("本客户端的代理恢复记录损坏，请在设置中检查。");
}

// The recovery journal could not be read.
inline QString journalUnreadableText()
{
    return QStringLiteral("无法读取本客户端的代理恢复记录，请检查存储目录。");
}

// A journal of the PAC shape with a member missing or mistyped.
inline QString pacJournalBrokenText()
{
    return QStringLiteral("PAC 恢复记录损坏，未更改系统设置");
}

// A journal of the manual shape, or of no shape, that does not decode.
inline QString manualJournalBrokenText()
{
    return QStringLiteral("Windows 代理恢复记录损坏，未更改系统设置");
}

// The local PAC script server could not listen.
inline QString pacServerUnstartedText()
{
    return QStringLiteral("无法启动本机 PAC 脚本服务，请重试。");
}

} // namespace tavrin
