#include "tun_guard.h"
#include "core_failure.h"

namespace tavrin {

namespace {

class UnavailableTunGuard final : public TunGuard {
public:
    QCoro::Task<QString> verify(PhysicalInterface) override
    {
        throw CoreFailure(QStringLiteral("此桌面构建尚未接入该系统网络模式"));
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
