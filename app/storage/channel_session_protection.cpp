/*
 * Asks the host over a method channel to protect or unprotect session bytes, and turns each
 * untyped reply into bytes, none or an exception.
 */
#include "channel_session_protection.h"

namespace tavrin {

namespace {

// A host answer that is neither bytes nor null is as good as a failure.
std::optional<QByteArray> bytesOrNone(const QVariant &answer)
{
    // A null answer carries no QByteArray type, so without this test first it would throw below.
    if (answer.isNull())
        return std::nullopt;
    if (answer.typeId() != QMetaType::QByteArray)
        throw PlatformChannelFailure(QStringLiteral("malformed_reply"), QStringLiteral("Expected session bytes"));
    return answer.toByteArray();
}

} // namespace

ChannelSessionProtection::ChannelSessionProtection(BinaryMessenger &messenger)
    : m_channel(messenger, QStringLiteral("com.orvanta.user/session"))
{
}

QCoro::Task<QByteArray> ChannelSessionProtection::protect(QByteArray plain)
{
    const QVariant answer = co_await m_channel.invokeMethod(QStringLiteral("protect"), plain);
    // None becomes an empty array, which RememberedSessionStore::save treats as failed protection.
    co_return bytesOrNone(answer).value_or(QByteArray());
}

QCoro::Task<std::optional<QByteArray>> ChannelSessionProtection::unprotect(QByteArray blob)
{
    const QVariant answer = co_await m_channel.invokeMethod(QStringLiteral("unprotect"), blob);
    co_return bytesOrNone(answer);
}

} // namespace tavrin
