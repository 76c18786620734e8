#pragma once

#include <storage/session_protection.h>

#include <stdexcept>

namespace tavrin::test {

// Stands in for the host: "protects" by masking every byte behind a marker,
// so a test can still tell the stored form from the plain one, and can be
// told to refuse.
class FakeSessionProtection final : public SessionProtection {
public:
    bool refuse = false;
    int unprotectCalls = 0;

    static QByteArray mask(QByteArray bytes)
    {
        for (auto &byte : bytes)
            byte = static_cast<char>(byte ^ 0x5a);
        return bytes;
    }

    QCoro::Task<QByteArray> protect(QByteArray plain) override
    {
        if (refuse)
            throw std::runtime_error("refused");
        co_return "FAKE" + mask(plain);
    }

    QCoro::Task<std::optional<QByteArray>> unprotect(QByteArray blob) override
    {
        ++unprotectCalls;
        if (refuse || !blob.startsWith("FAKE"))
            throw std::runtime_error("refused");
        co_return mask(blob.mid(4));
    }
};

} // namespace tavrin::test
