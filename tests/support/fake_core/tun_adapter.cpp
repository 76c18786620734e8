#include "tun_adapter.h"

#include "core_script_format.h"

#include <QProcess>

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrin::test {

namespace {

using Json = nlohmann::json;

bool runIp(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("ip"), arguments) == 0;
}

// A kernel name of at most 15 bytes, from the configured name's digits.
QString kernelNameFor(const QString &name)
{
    return QStringLiteral("tv") + name.right(12);
}

// Whether the link's flags in sysfs say "up". Only system calls and the
// stack: it runs in a forked child, where another thread may have held the
// allocator's lock at the fork.
bool linkIsUp(const char *flagsPath)
{
    const int file = ::open(flagsPath, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[32] = {};
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    return length > 0 && (std::strtoul(text, nullptr, 16) & IFF_UP) != 0;
}

} // namespace

TunAdapter::~TunAdapter()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool TunAdapter::open(const Json &inbound, const RunScript &script)
{
    // Outside the namespace suite a root test run would hand the machine's
    // own default routes to a test adapter.
    if (qEnvironmentVariableIsEmpty("TAVRIN_NETNS_NODE_PID"))
        return false;
    const Json settings = inbound.value("settings", Json::object());
    const QString name = QString::fromStdString(settings.value("name", std::string()));
    if (name.isEmpty())
        return false;
    m_kernelName = kernelNameFor(name);
    m_descriptor = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, m_kernelName.toLatin1().constData(), IFNAMSIZ - 1);
    if (m_descriptor < 0 || ::ioctl(m_descriptor, TUNSETIFF, &request) != 0)
        return false;
    if (!runIp({"link", "property", "add", "dev", m_kernelName, "altname", name}))
        return false;
    for (const Json &gateway : settings.value("gateway", Json::array())) {
        const QString address = QString::fromStdString(gateway.get<std::string>());
        const bool ipv6 = address.contains(u':');
        QStringList arguments{ipv6 ? "-6" : "-4", "addr", "add", address, "dev", m_kernelName};
        if (ipv6)
            arguments << "nodad";
        if (!runIp(arguments))
            return false;
    }
    if (!runIp({"link", "set", m_kernelName, "up"}))
        return false;
    QStringList routes{"0.0.0.0/1", "128.0.0.0/1"};
    if (!script.tunIpv4Only)
        routes << "::/1"
               << "8000::/1";
    for (const QString &route : routes) {
        if (!runIp({route.contains(u':') ? "-6" : "-4", "route", "add", route, "dev", m_kernelName}))
            return false;
    }
    if (script.tunLeftUp)
        leaveUp();
    return true;
}

void TunAdapter::leaveUp() const
{
    char flagsPath[64];
    std::snprintf(flagsPath, sizeof flagsPath, "/sys/class/net/%s/flags", m_kernelName.toLatin1().constData());
    const pid_t holder = ::fork();
    if (holder != 0)
        return;
    // Holds nothing of the core's but the adapter, so its listeners close
    // with the core.
    ::setsid();
    const int nothing = ::open("/dev/null", O_RDWR);
    for (int standard = 0; standard <= 2; ++standard)
        ::dup2(nothing, standard);
    const int kept = ::dup2(m_descriptor, 3);
    ::syscall(SYS_close_range, kept + 1, ~0U, 0);
    for (int round = 0; round < 3000 && linkIsUp(flagsPath); ++round)
        ::usleep(20000);
    ::_exit(0);
}

} // namespace tavrin::test
