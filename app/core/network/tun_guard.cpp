/*
 * Serves as the guard where TUN mode is unavailable: starting, elevating and verifying fail with
 * one user text, while taking down succeeds without doing anything.
 */
#include "tun_guard.h"
#include <model/failures/core_failure.h>
#include <model/texts/core_texts.h>

namespace tavrin {

namespace {

class UnavailableTunGuard final : public TunGuard {
public:
    bool isElevated() const override { return false; }
    QCoro::Task<void> checkPrerequisites() override
    {
        throw CoreFailure(modeUnavailableText());
        // Never reached, but it makes the function a coroutine, so the exception is kept in the
        // task and surfaces when it is awaited.
        co_return;
    }
    QCoro::Task<bool> requestElevationForTun() override
    {
        throw CoreFailure(modeUnavailableText());
        co_return false;
    }
    QCoro::Task<QString> verify(PhysicalInterface) override
    {
        throw CoreFailure(modeUnavailableText());
        co_return QString();
    }
    // Never reached: no adapter was ever named.
    QCoro::Task<bool> capturesRoutes(QString) override { co_return false; }
    QCoro::Task<void> restore(QString) override { co_return; }
};

} // namespace

std::shared_ptr<TunGuard> unavailableTunGuard()
{
    return std::make_shared<UnavailableTunGuard>();
}

} // namespace tavrin
