#include "scripted_tun_guard.h"

#include <support/ip_address.h>

namespace tavrin::test {

std::string addressKey(const std::vector<std::uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string addressKey(const char *text)
{
    const IpAddress address = *IpAddress::parse(QString::fromLatin1(text));
    return std::string(address.bytes.begin(), address.bytes.begin() + address.byteCount());
}

TunGuardFixture::~TunGuardFixture()
{
    m_release->release(1000);
}

std::shared_ptr<SystemTunGuard> TunGuardFixture::guard()
{
    TunGuardSeams seams;
    seams.clock = &clock;
    seams.isElevated = [elevated = elevated] { return elevated; };
    seams.interfaceNames = [interfaces = interfaces] { return interfaces; };
    seams.proxyInUse = [enabled = proxyEnabled]() -> QCoro::Task<bool> { co_return enabled; };
    seams.readAdapter = [adapters = adapters, hangs = adapterReadHangs, release = m_release,
                         calls = m_nativeCalls](std::u16string_view name, bool) {
        ++*calls;
        if (hangs)
            release->acquire();
        const auto found = adapters.find(QString::fromStdU16String(std::u16string(name)));
        return found == adapters.end() ? std::nullopt : found->second;
    };
    seams.readRoute = [routes = routes, hangs = routeReadHangs, release = m_release,
                       calls = m_nativeCalls](const std::vector<std::uint8_t> &address) {
        ++*calls;
        if (hangs)
            release->acquire();
        const auto found = routes.find(addressKey(address));
        return found == routes.end() ? std::nullopt : found->second;
    };
    seams.takeDownNatively = [answer = nativeTakeDown, taken = m_takenDown](std::u16string_view name) {
        if (answer)
            *taken << QString::fromStdU16String(std::u16string(name));
        return answer;
    };
    seams.randomBytes = [random = random](int count) { return random.left(count); };
    seams.tools = powerShell.tools();
    seams.relaunchForTun = relaunch;
    seams.canAskForRights = canAskForRights;
    return std::make_shared<SystemTunGuard>(seams);
}

} // namespace tavrin::test
