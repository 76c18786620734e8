#include "tun_guard.h"
#include <model/core_failure.h>

namespace tavrin {

namespace {

const QString unavailableText = QStringLiteral("此桌面构建尚未接入该系统网络模式");

class UnavailableTunGuard final : public TunGuard {
public:
    bool isElevated() const override { return false; }
    QCoro::Task<void> checkPrerequisites() override
    {
        throw CoreFailure(unavailableText);
        co_return;
    }
    QCoro::Task<bool> requestElevationForTun() override
    {
        throw CoreFailure(unavailableText);
        co_return false;
    }
    QCoro::Task<QString> verify(PhysicalInterface) override
    {
        throw CoreFailure(unavailableText);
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
