#pragma once

#include <QString>

namespace tavrin {

// The update prompt's dialog, the update dialog and the update tile. The
// tile's status lines are the update's own (model/texts/update_texts.h).

// The prompt's dialog when a release has no notes.
inline QString releaseWithoutNotesText()
{
    return QStringLiteral("此版本暂无更新说明。");
}

// The prompt's answers: not now, and look at the release.
inline QString notNowText()
{
    return QStringLiteral("暂不更新");
}

inline QString viewUpdateText()
{
    return QStringLiteral("查看更新");
}

// The update dialog's one button.
inline QString closeUpdateText()
{
    return QStringLiteral("关闭");
}

// The tile's title.
inline QString softwareUpdateTitleText()
{
    return QStringLiteral("软件更新");
}

// The tile's first line: the running version.
inline QString currentVersionText(const QString &version)
{
    return QStringLiteral("当前版本 ") + version;
}

// The tile's buttons.
inline QString checkUpdateText()
{
    return QStringLiteral("检查更新");
}

inline QString downloadUpdateText()
{
    return QStringLiteral("下载新版");
}

inline QString installUpdateText()
{
    return QStringLiteral("安装新版");
}

// What the tile says instead of its buttons on a build that cannot update
// itself.
inline QString updateElsewhereText()
{
    return QStringLiteral("此平台请通过原安装渠道更新");
}

// The install confirmation: its title, text and answers.
inline QString installTitleText(const QString &version)
{
    return QStringLiteral("安装 ") + version;
}

inline QString installRestartsText()
{
    return QStringLiteral("安装后客户端会重启。如果 VPN 正在连接，重启前会先断开。");
}

inline QString laterText()
{
    return QStringLiteral("稍后");
}

inline QString installAndRestartText()
{
    return QStringLiteral("安装并重启");
}

} // namespace tavrin
