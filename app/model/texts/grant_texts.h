#pragma once

#include <QString>

namespace tavrin {

// The node is still installing this device's credential.
inline QString credentialPreparingText()
{
    return QStringLiteral("节点正在准备连接权限，请稍后重试");
}

// The controller's error member for a grant whose credential is still being
// installed; compared with the answer, never shown.
inline QString credentialPendingAnswerText()
{
    return QStringLiteral("正在等待节点安装设备凭据，请稍后重试");
}

// A grant request that was cancelled.
inline QString grantCancelledText()
{
    return QStringLiteral("已取消连接授权");
}

// A grant request that ran past its whole limit.
inline QString grantRequestTimedOutText()
{
    return QStringLiteral("获取节点连接授权超时，请稍后重试");
}

// A grant request that failed again after its one retry, with why.
inline QString grantFailedText(const QString &reason)
{
    return QStringLiteral("获取节点连接授权失败：") + reason;
}

// A grant older than one already received for the node.
inline QString olderGrantRevisionText()
{
    return QStringLiteral("拒绝较旧的节点配置代次");
}

// The build has no key to verify grants with.
inline QString missingVerificationKeyText()
{
    return QStringLiteral("缺少配置签名公钥，请固定公钥或明确启用管理端信任");
}

// The build's verification key is not a usable Ed25519 key.
inline QString invalidVerificationKeyText()
{
    return QStringLiteral("配置的 Ed25519 公钥无效");
}

// A grant whose signature does not verify.
inline QString grantSignatureText()
{
    return QStringLiteral("连接授权签名验证失败");
}

// A grant whose readable copy differs from what was signed.
inline QString grantCopyMismatchText()
{
    return QStringLiteral("连接授权副本与已签名内容不一致");
}

// A grant whose validity differs between its copy and its signed content.
inline QString grantValidityMismatchText()
{
    return QStringLiteral("连接授权有效期不一致");
}

// A grant whose parameters are unusable, expired or of another version.
inline QString invalidGrantText()
{
    return QStringLiteral("连接授权参数不合法、已过期或不兼容");
}

// A grant issued for another node or device.
inline QString foreignGrantText()
{
    return QStringLiteral("连接授权不属于当前设备或节点");
}

// A grant for a protocol the core is not set up for.
inline QString unsupportedProtocolText()
{
    return QStringLiteral("当前核心不支持该节点协议");
}

} // namespace tavrin
