#include "session_channel.h"

#include "session_protection.h"

#include <support/method_channel.h>

#include <QByteArray>
#include <QMetaType>

#include <algorithm>
#include <vector>

namespace tavrin::host {

namespace {

// The module's bytes cross as a 32-bit length, so this is the most that
// the protection is ever asked to take.
constexpr quint64 maximumSessionBytes = 4294967295u;

MethodResult invalidArgument()
{
    return MethodResult::error(QStringLiteral("invalid_argument"), QStringLiteral("Expected session bytes"));
}

MethodResult protectionFailed()
{
    return MethodResult::error(QStringLiteral("session_protection_failed"),
                               QStringLiteral("Session protection failed"));
}

MethodResult answer(const QString &method, const QVariant &argument)
{
    const bool protect = method == QLatin1String("protect");
    if (!protect && method != QLatin1String("unprotect"))
        return MethodResult::notImplemented();
    if (argument.typeId() != QMetaType::QByteArray)
        return invalidArgument();
    const QByteArray bytes = argument.toByteArray();
    if (quint64(bytes.size()) > maximumSessionBytes)
        return invalidArgument();

    // Our own copies of the plain secret are zeroed before they are freed,
    // on every path.
    std::vector<unsigned char> input(bytes.cbegin(), bytes.cend());
    std::vector<unsigned char> output;
    const ProtectionOutcome outcome =
        protect ? protectForCurrentUser(input, output) : unprotectForCurrentUser(input, output);
    wipe(input);
    if (outcome != ProtectionOutcome::Succeeded) {
        wipe(output);
        return protectionFailed();
    }
    // Sized first, so that no bytes at all still make a byte array rather
    // than a null one.
    QByteArray reply(qsizetype(output.size()), Qt::Uninitialized);
    std::copy(output.cbegin(), output.cend(), reply.begin());
    wipe(output);
    return MethodResult::success(reply);
}

} // namespace

void registerSessionChannel(BinaryMessenger &messenger)
{
    MethodChannel(messenger, sessionChannelName).setMethodCallHandler(answer);
}

} // namespace tavrin::host
