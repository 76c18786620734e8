#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace tavrin {

// Protection of stored secrets for the current OS user, which the host
// process provides (the module cannot call the OS facility itself). A host
// failure arrives as an exception of the channel.
class SessionProtection {
public:
    virtual ~SessionProtection() = default;
    virtual QCoro::Task<QByteArray> protect(QByteArray plain) = 0;
    // None when the host answered without bytes.
    virtual QCoro::Task<std::optional<QByteArray>> unprotect(QByteArray blob) = 0;
};

} // namespace tavrin
