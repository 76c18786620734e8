#include "previous_client.h"

#include <QCoreApplication>

#include <limits>
#include <optional>

namespace tavrin::host {

namespace {

// A decimal number of digits only that fills `text` and is at most `maximum`.
std::optional<std::uint64_t> decimal(QStringView text, std::uint64_t maximum)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool fits = false;
    const std::uint64_t value = text.toULongLong(&fits, 10);
    if (!fits || value > maximum)
        return std::nullopt;
    return value;
}

} // namespace

WaitRequest readWaitRequest(const QStringList &arguments, std::uint32_t ownPid)
{
    const auto found = std::find_if(arguments.begin(), arguments.end(),
                                    [](const QString &argument) { return argument.startsWith(waitForClientSwitch); });
    if (found == arguments.end() || !arguments.contains(enableTunSwitch))
        return {};
    const QStringView value = QStringView(*found).mid(waitForClientSwitch.size());
    const qsizetype colon = value.indexOf(u':');
    const WaitRequest malformed{.kind = WaitRequest::Kind::malformed};
    if (colon < 0)
        return malformed;
    const auto pid = decimal(value.left(colon), std::numeric_limits<std::uint32_t>::max());
    const auto creation = decimal(value.mid(colon + 1), std::numeric_limits<std::uint64_t>::max());
    if (!pid || !creation || *pid == 0 || *creation == 0 || *pid == ownPid)
        return malformed;
    return {.kind = WaitRequest::Kind::client, .pid = std::uint32_t(*pid), .creation = *creation};
}

bool waitForPreviousClient(const QStringList &arguments, std::chrono::milliseconds limit)
{
    const WaitRequest request = readWaitRequest(arguments, std::uint32_t(QCoreApplication::applicationPid()));
    switch (request.kind) {
    case WaitRequest::Kind::none:
        return true;
    case WaitRequest::Kind::malformed:
        return false;
    case WaitRequest::Kind::client:
        break;
    }
    return awaitClientEnd(request.pid, request.creation, limit) == ClientEnd::ended;
}

} // namespace tavrin::host
