#pragma once

#include <QString>

namespace tavrin {

// What the exit check through a node tells the user when it fails.

// The trace answer is not UTF-8.
inline QString exitTraceUndecodableText()
{
    return QStringLiteral("出口探测返回了无法解析的数据");
}

// The trace answer was larger than any trace.
inline QString exitTraceTooLargeText()
{
    return QStringLiteral("出口探测响应异常");
}

// The trace answered but named no address or country.
inline QString exitDataMissingText()
{
    return QStringLiteral("实际 HTTPS 可达，但没有取得有效出口数据");
}

// The exit is not the one the signed grant expects.
inline QString exitMismatchText()
{
    return QStringLiteral("实际出口与已签名授权中的预期出口不符，已停止连接");
}

// The trace answered with a status other than 200.
inline QString exitStatusText()
{
    return QStringLiteral("实际 HTTPS 验证返回异常");
}

// The request through the node ran out of time.
inline QString exitRequestTimedOutText()
{
    return QStringLiteral("经过该节点的实际 HTTPS 请求超时，未确认连接");
}

// No connection through the node could be opened.
inline QString exitUnreachableText()
{
    return QStringLiteral("经过该节点的实际 HTTPS 无法建立，未确认连接");
}

// The trace endpoint's certificate did not verify.
inline QString exitTlsText()
{
    return QStringLiteral("出口探测 TLS 校验失败");
}

// The answer through the node broke off.
inline QString exitAnswerBrokenText()
{
    return QStringLiteral("经过该节点的实际 HTTPS 响应中断，未确认连接");
}

} // namespace tavrin
