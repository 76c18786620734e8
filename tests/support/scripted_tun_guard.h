#pragma once

#include "manual_clock.h"
#include "powershell_folder.h"

#include <core/network/system_tun_guard.h>

#include <QSemaphore>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

// The key under which TunGuardFixture::routes holds the answer for the raw
// bytes of an address, or for a numeric address written as text.
std::string addressKey(const std::vector<std::uint8_t> &bytes);
std::string addressKey(const char *text);

// Scripted answers for every seam of a SystemTunGuard, on a clock of its
// own; each native read counts its calls and may hang until the fixture
// goes. Starts as a safe, elevated system without proxies or tunnels.
class TunGuardFixture {
public:
    ~TunGuardFixture();

    ManualClock clock;
    PowerShellFolder powerShell;
    bool elevated = true;
    QStringList interfaces{"Ethernet", "Wi-Fi"};
    bool proxyEnabled = false;
    std::map<QString, std::optional<platform::AdapterSettings>> adapters; // absent: no answer
    bool adapterReadHangs = false;
    std::map<std::string, std::optional<platform::RouteAnswer>> routes; // absent: no answer
    bool routeReadHangs = false;
    std::optional<bool> nativeTakeDown = true;
    QByteArray random = QByteArray::fromHex("0123456789ab");
    std::function<QCoro::Task<QVariant>()> relaunch;
    bool canAskForRights = true;

    int nativeCalls() const { return *m_nativeCalls; }
    // The names the native take-down was asked for.
    const QStringList &takenDown() const { return *m_takenDown; }

    // A guard over the answers as they stand now.
    std::shared_ptr<SystemTunGuard> guard();

private:
    std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
    std::shared_ptr<std::atomic<int>> m_nativeCalls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<QStringList> m_takenDown = std::make_shared<QStringList>();
};

} // namespace tavrin::test
