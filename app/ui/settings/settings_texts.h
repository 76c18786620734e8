#pragma once

#include <QString>

namespace tavrin {

// The settings page, the password dialog and the routing lists dialog.

// The settings page's heading.
inline QString settingsHeadingText()
{
    return QStringLiteral("连接和账号");
}

// The caption above the signed-in account's name.
inline QString currentAccountText()
{
    return QStringLiteral("当前账号");
}

// The settings entry that opens the password dialog, and that dialog's title.
inline QString changePasswordText()
{
    return QStringLiteral("修改账号密码");
}

// The confirmation shown after the password changed.
inline QString passwordChangedText()
{
    return QStringLiteral("密码已修改");
}

// The button that copies the Shadowrocket subscription link.
inline QString copyShadowrocketText()
{
    return QStringLiteral("复制 Shadowrocket 订阅");
}

// The button that copies the sing-box subscription link.
inline QString copySingBoxText()
{
    return QStringLiteral("复制 sing-box 订阅");
}

// Under those buttons: what the links are for and hold.
inline QString subscriptionCaptionText()
{
    return QStringLiteral("在对应客户端导入。链接包含访问凭据，请妥善保管。");
}

// The confirmation after the Shadowrocket link was copied.
inline QString shadowrocketCopiedText()
{
    return QStringLiteral("Shadowrocket 订阅链接已复制");
}

// The confirmation after the sing-box link was copied.
inline QString singBoxCopiedText()
{
    return QStringLiteral("sing-box 订阅链接已复制");
}

// The caption of the mode selector.
inline QString networkModeText()
{
    return QStringLiteral("网络模式");
}

// The caption of the routing selector.
inline QString routingModeText()
{
    return QStringLiteral("路由模式");
}

// Under the routing selector: when a change counts.
inline QString nextConnectionText()
{
    return QStringLiteral("下次连接生效");
}

// The settings entry that opens the routing lists dialog, and its title.
inline QString routingListsText()
{
    return QStringLiteral("分流白名单");
}

// Under that entry: how long the lists are.
inline QString routingListSummaryText(qsizetype domains, qsizetype ips)
{
    return QStringLiteral("%1 个域名 · %2 个 IP 或网段").arg(domains).arg(ips);
}

// Under that entry when the stored lists cannot be read.
inline QString routingListsUnreadableText()
{
    return QStringLiteral("本机规则无法读取，请重新保存。");
}

// The settings entry that removes a proxy this client left behind.
inline QString clearProxyText()
{
    return QStringLiteral("清除本客户端代理");
}

// That entry's button.
inline QString clearText()
{
    return QStringLiteral("清除");
}

// The caption of the theme selector.
inline QString appearanceText()
{
    return QStringLiteral("外观");
}

// The heading of the privacy note.
inline QString privacyHeadingText()
{
    return QStringLiteral("连接数据与隐私");
}

// The privacy note: what the client records and sends.
inline QString privacyNoteText()
{
    return QStringLiteral("默认不记录访问内容。出口验证向 HTTPS 探测服务发送一条小请求；登录和配置由管理端处理。");
}

// The button that signs out.
inline QString logoutText()
{
    return QStringLiteral("退出登录");
}

// The password dialog's field of the current password.
inline QString currentPasswordText()
{
    return QStringLiteral("当前密码");
}

// The password dialog's field of the new password.
inline QString newPasswordText()
{
    return QStringLiteral("新密码");
}

// The password dialog's field that repeats the new password.
inline QString confirmNewPasswordText()
{
    return QStringLiteral("确认新密码");
}

// The password dialog's note: what the change does to other devices.
inline QString passwordChangeNoteText()
{
    return QStringLiteral("改密后，其他设备下次使用客户端时需要重新登录。");
}

// The password dialog's button, ready.
inline QString savePasswordText()
{
    return QStringLiteral("保存密码");
}

// The password dialog's button while the change is sent.
inline QString savingPasswordText()
{
    return QStringLiteral("正在保存…");
}

// The password dialog without the current password.
inline QString currentPasswordMissingText()
{
    return QStringLiteral("请输入当前密码");
}

// The password dialog with a new password the controller would refuse.
inline QString newPasswordLengthText()
{
    return QStringLiteral("新密码长度须为 12–256 个 UTF-8 字节");
}

// The password dialog with a new password equal to the current one.
inline QString newPasswordUnchangedText()
{
    return QStringLiteral("新密码不能与当前密码相同");
}

// The password dialog when the new password and its repetition differ.
inline QString newPasswordMismatchText()
{
    return QStringLiteral("两次输入的新密码不一致");
}

// The password dialog after a change failed without the controller's word.
inline QString passwordChangeFailedText()
{
    return QStringLiteral("修改密码失败，请稍后重试");
}

// The routing lists dialog's note: what the lists are for.
inline QString routingListsNoteText()
{
    return QStringLiteral("用于「仅自定义名单」。每行一条，下次连接生效。");
}

// The routing lists dialog's domain list.
inline QString domainsLabelText()
{
    return QStringLiteral("域名（含子域名）");
}

// The domain list's hint while empty.
inline QString domainsHintText()
{
    return QStringLiteral("例如 telegram.org");
}

// The routing lists dialog's address list.
inline QString ipsLabelText()
{
    return QStringLiteral("目标 IP 或网段");
}

// The address list's hint while empty.
inline QString ipsHintText()
{
    return QStringLiteral("例如 149.154.160.0/20");
}

// The routing lists dialog's button that puts the default lists back.
inline QString restoreDefaultsText()
{
    return QStringLiteral("恢复默认");
}

// The routing lists dialog's button, ready.
inline QString saveText()
{
    return QStringLiteral("保存");
}

// The routing lists dialog's button while the lists are stored.
inline QString savingText()
{
    return QStringLiteral("正在保存");
}

// The routing lists dialog when storing the lists failed.
inline QString routingSaveFailedText()
{
    return QStringLiteral("无法保存分流规则，请检查本机应用存储权限。");
}

} // namespace tavrin
