#pragma once

#include "session_protection.h"

#include <stdexcept>

namespace tavrin {

// Stands in when no host offers protection: every call fails, so a login is
// reported as not remembered instead of being written unprotected.
class UnavailableSessionProtection final : public SessionProtection {
public:
    QCoro::Task<QByteArray> protect(QByteArray) override
    {
        throw std::runtime_error("session protection unavailable");
        co_return {};
    }
    QCoro::Task<std::optional<QByteArray>> unprotect(QByteArray) override
    {
        throw std::runtime_error("session protection unavailable");
        co_return {};
    }
};

} // namespace tavrin
