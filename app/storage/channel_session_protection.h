#pragma once

#include "session_protection.h"

#include <support/method_channel.h>

namespace tavrin {

// Session protection as the host offers it on "com.orvanta.user/session".
class ChannelSessionProtection final : public SessionProtection {
public:
    explicit ChannelSessionProtection(BinaryMessenger &messenger);

    QCoro::Task<QByteArray> protect(QByteArray plain) override;
    QCoro::Task<std::optional<QByteArray>> unprotect(QByteArray blob) override;

private:
    MethodChannel m_channel;
};

} // namespace tavrin
