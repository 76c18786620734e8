#include "linux_route_stand_in.h"

#include <platform/ip_helper_inspection.h>

#include <QFile>
#include <QString>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <variant>

namespace tavrin::platform {

namespace {

// The kernel's limit on an alternative name, with its terminating zero.
constexpr std::size_t longestAlternativeName = 128;

// One rtnetlink request and its first answer. The socket has a receive limit
// so that a kernel that never answers cannot hold the worker for ever.
class NetlinkRequest {
public:
    NetlinkRequest() : m_socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
        const timeval limit{2, 0};
        if (m_socket >= 0)
            ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::memset(&m_request, 0, sizeof m_request);
    }
    ~NetlinkRequest()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    NetlinkRequest(const NetlinkRequest &) = delete;
    NetlinkRequest &operator=(const NetlinkRequest &) = delete;

    template<typename Body>
    Body &begin(std::uint16_t type, std::uint16_t flags = 0)
    {
        m_request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
        m_request.header.nlmsg_type = type;
        m_request.header.nlmsg_flags = NLM_F_REQUEST | flags;
        m_request.header.nlmsg_seq = 1;
        return *reinterpret_cast<Body *>(NLMSG_DATA(&m_request.header));
    }

    void addAttribute(std::uint16_t type, const void *data, std::size_t size)
    {
        auto *attribute =
            reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&m_request) + NLMSG_ALIGN(m_request.header.nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = RTA_LENGTH(size);
        std::memcpy(RTA_DATA(attribute), data, size);
        m_request.header.nlmsg_len = NLMSG_ALIGN(m_request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    }

    // The answer of type `expected`, or the kernel's error number (positive),
    // or -1 when no readable answer came.
    std::variant<const nlmsghdr *, int> exchange(std::uint16_t expected)
    {
        const nlmsghdr *header = sendAndReceive();
        if (!header)
            return -1;
        if (header->nlmsg_type == NLMSG_ERROR) {
            const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
            return error->error < 0 ? -error->error : -1;
        }
        if (header->nlmsg_type != expected)
            return -1;
        return header;
    }

    // For a request begun with NLM_F_ACK: 0 when the kernel carried it
    // out, its error number (positive), or -1 when no readable answer came.
    int acknowledgement()
    {
        const nlmsghdr *header = sendAndReceive();
        if (!header || header->nlmsg_type != NLMSG_ERROR)
            return -1;
        return -static_cast<const nlmsgerr *>(NLMSG_DATA(header))->error;
    }

private:
    const nlmsghdr *sendAndReceive()
    {
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (m_socket < 0
            || ::sendto(m_socket, &m_request, m_request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel),
                        sizeof kernel)
                < 0)
            return nullptr;
        const ssize_t received = ::recv(m_socket, m_answer.data(), m_answer.size(), 0);
        if (received < static_cast<ssize_t>(sizeof(nlmsghdr)))
            return nullptr;
        const auto *header = reinterpret_cast<const nlmsghdr *>(m_answer.data());
        if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > static_cast<std::size_t>(received))
            return nullptr;
        return header;
    }

    int m_socket;
    struct {
        nlmsghdr header;
        std::array<char, 512> payload;
    } m_request;
    alignas(nlmsghdr) std::array<char, 32768> m_answer{};
};

struct LinkState {
    int index = 0;
    std::string name;
    std::vector<std::string> alternativeNames;
    bool up = false;

    // The name Windows would give: an adapter alias may be long, and Linux
    // keeps a name longer than its 15-byte limit only as an alternative
    // name. So the first such name is the alias; short alternative names
    // (those systemd adds for the bus path) are not.
    const std::string &alias() const
    {
        for (const std::string &alternative : alternativeNames) {
            if (alternative.size() >= IFNAMSIZ)
                return alternative;
        }
        return name;
    }
};

// The alternative names in a link answer's property list.
std::vector<std::string> alternativeNamesIn(const rtattr *list)
{
    std::vector<std::string> names;
    int length = static_cast<int>(RTA_PAYLOAD(list));
    for (const rtattr *attribute = static_cast<const rtattr *>(RTA_DATA(list)); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == IFLA_ALT_IFNAME && RTA_PAYLOAD(attribute) > 1)
            names.emplace_back(static_cast<const char *>(RTA_DATA(attribute)),
                               ::strnlen(static_cast<const char *>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
    }
    return names;
}

// Walks the attributes of a link answer.
std::optional<LinkState> linkFrom(const nlmsghdr *answer)
{
    const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(answer));
    LinkState link;
    link.index = info->ifi_index;
    // Up and running is what Windows calls operationally up: the kernel sets
    // "running" only with a carrier (or for links without one, such as lo).
    link.up = (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING);
    int length = static_cast<int>(IFLA_PAYLOAD(answer));
    for (const rtattr *attribute = IFLA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == IFLA_IFNAME)
            link.name = static_cast<const char *>(RTA_DATA(attribute));
        else if (attribute->rta_type == (IFLA_PROP_LIST | NLA_F_NESTED) || attribute->rta_type == IFLA_PROP_LIST)
            link.alternativeNames = alternativeNamesIn(attribute);
    }
    if (link.name.empty() || link.index <= 0)
        return std::nullopt;
    return link;
}

// The link by index, or by name (kernel or alternative) when `index` is 0.
// A kernel error number when it has no such link.
std::variant<LinkState, int> queryLink(int index, const std::string &name)
{
    NetlinkRequest request;
    auto &info = request.begin<ifinfomsg>(RTM_GETLINK);
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = index;
    // The kernel takes a long name only as an alternative name.
    if (index == 0)
        request.addAttribute(name.size() < IFNAMSIZ ? IFLA_IFNAME : IFLA_ALT_IFNAME, name.c_str(), name.size() + 1);
    const auto answer = request.exchange(RTM_NEWLINK);
    if (const int *error = std::get_if<int>(&answer))
        return *error;
    const auto link = linkFrom(std::get<const nlmsghdr *>(answer));
    if (!link)
        return -1;
    return *link;
}

// Linux has no interface GUID; the interface index stands in, in the same
// text form, and stays the same for as long as the interface exists.
std::string indexGuid(int index)
{
    std::array<std::uint8_t, 16> guid{};
    for (int byte = 0; byte < 4; ++byte)
        guid[byte] = static_cast<std::uint8_t>(static_cast<unsigned>(index) >> (8 * byte));
    return guidText(guid.data());
}

// A per-interface sysctl as 0 or 1; none when absent or unreadable.
std::optional<bool> interfaceSwitch(const char *family, const std::string &interfaceName, const char *setting)
{
    QFile file(QStringLiteral("/proc/sys/net/%1/conf/%2/%3")
                   .arg(QLatin1String(family), QString::fromStdString(interfaceName), QLatin1String(setting)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray value = file.readAll().trimmed();
    if (value != "0" && value != "1")
        return std::nullopt;
    return value == "1";
}

// Linux has no weak-host send switch: a socket bound to an address always
// uses the routing answer for its destination, so only forwarding counts.
std::optional<AdapterSettings> inspectForwarding(const std::string &interfaceName)
{
    const auto ipv4Forwarding = interfaceSwitch("ipv4", interfaceName, "forwarding");
    const auto ipv6Disabled = interfaceSwitch("ipv6", interfaceName, "disable_ipv6");
    const bool ipv6Configured = ipv6Disabled.has_value() && !*ipv6Disabled;
    const auto ipv6Forwarding = ipv6Configured ? interfaceSwitch("ipv6", interfaceName, "forwarding") : std::nullopt;
    if (ipv6Configured && !ipv6Forwarding)
        return std::nullopt;
    if ((ipv4Forwarding && *ipv4Forwarding) || (ipv6Forwarding && *ipv6Forwarding))
        return AdapterSettings::up(false);
    const bool examined = ipv4Forwarding.has_value() || ipv6Configured;
    return AdapterSettings::up(examined ? std::optional<bool>(true) : std::nullopt);
}

// The outgoing interface of the kernel's route to `address`, or no route.
std::variant<int, RouteAnswer> queryRouteIndex(const std::vector<std::uint8_t> &address)
{
    NetlinkRequest request;
    auto &route = request.begin<rtmsg>(RTM_GETROUTE);
    route.rtm_family = address.size() == 4 ? AF_INET : AF_INET6;
    route.rtm_dst_len = static_cast<unsigned char>(address.size() * 8);
    request.addAttribute(RTA_DST, address.data(), address.size());
    const auto answer = request.exchange(RTM_NEWROUTE);
    if (const int *error = std::get_if<int>(&answer)) {
        if (*error == ENETUNREACH || *error == EHOSTUNREACH)
            return RouteAnswer::withoutRoute();
        return 0;
    }
    const nlmsghdr *header = std::get<const nlmsghdr *>(answer);
    const auto *message = static_cast<const rtmsg *>(NLMSG_DATA(header));
    if (message->rtm_type == RTN_UNREACHABLE || message->rtm_type == RTN_BLACKHOLE || message->rtm_type == RTN_PROHIBIT)
        return RouteAnswer::withoutRoute();
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr *attribute = RTM_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
            int index;
            std::memcpy(&index, RTA_DATA(attribute), sizeof index);
            return index;
        }
    }
    return 0;
}

// The link called `name`, or the kernel's error number: ENODEV when there is
// no such link, also for a name longer than the kernel holds.
std::variant<LinkState, int> linkNamed(std::u16string_view name)
{
    const std::string utf8 = QString::fromStdU16String(std::u16string(name)).toStdString();
    if (utf8.size() >= longestAlternativeName)
        return ENODEV;
    return queryLink(0, utf8);
}

} // namespace

bool hasDeviceInSysfs(const std::string &interfaceName)
{
    if (interfaceName.empty() || interfaceName.find('/') != std::string::npos || interfaceName == "."
        || interfaceName == "..")
        return false;
    struct stat status {};
    return ::stat(("/sys/class/net/" + interfaceName + "/device").c_str(), &status) == 0;
}

std::optional<AdapterSettings> readLinuxAdapterSettings(std::u16string_view name, bool inspectIp,
                                                        const HardwarePredicate &isHardware)
{
    if (name.empty() || name.size() > longestAdapterName || name.find(u'\0') != std::u16string_view::npos)
        return std::nullopt;
    const auto found = linkNamed(name);
    if (const int *error = std::get_if<int>(&found))
        return *error == ENODEV ? std::optional(AdapterSettings::missing()) : std::nullopt;
    const auto &link = std::get<LinkState>(found);
    if (!link.up)
        return AdapterSettings::down();
    if (!inspectIp)
        return AdapterSettings::up(std::nullopt);
    if (!isHardware(link.name))
        return std::nullopt;
    return inspectForwarding(link.name);
}

std::optional<RouteAnswer> readLinuxRouteInterface(const std::vector<std::uint8_t> &address,
                                                   const HardwarePredicate &isHardware)
{
    if (address.size() != 4 && address.size() != 16)
        return std::nullopt;
    const auto route = queryRouteIndex(address);
    if (const auto *answer = std::get_if<RouteAnswer>(&route))
        return *answer;
    const int index = std::get<int>(route);
    if (index <= 0)
        return std::nullopt;
    const auto found = queryLink(index, {});
    const auto *link = std::get_if<LinkState>(&found);
    if (!link)
        return std::nullopt;
    return RouteAnswer::through(RouteInterface::create(indexGuid(link->index),
                                                       QString::fromStdString(link->alias()).toStdU16String(),
                                                       isHardware(link->name), link->up));
}

std::vector<std::u16string> linuxAlternativeNames(int index)
{
    const auto found = queryLink(index, {});
    std::vector<std::u16string> names;
    if (const auto *link = std::get_if<LinkState>(&found)) {
        for (const std::string &name : link->alternativeNames)
            names.push_back(QString::fromStdString(name).toStdU16String());
    }
    return names;
}

bool takeLinuxAdapterDown(std::u16string_view name)
{
    if (name.empty() || name.size() > longestAdapterName || name.find(u'\0') != std::u16string_view::npos)
        return false;
    const auto found = linkNamed(name);
    if (const int *error = std::get_if<int>(&found))
        return *error == ENODEV;
    NetlinkRequest request;
    auto &info = request.begin<ifinfomsg>(RTM_NEWLINK, NLM_F_ACK);
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = std::get<LinkState>(found).index;
    info.ifi_flags = 0;
    info.ifi_change = IFF_UP;
    const int answer = request.acknowledgement();
    if (answer == ENODEV)
        return true; // gone meanwhile
    if (answer != 0)
        return false;
    const auto after = queryLink(info.ifi_index, {});
    const auto *link = std::get_if<LinkState>(&after);
    return link ? !link->up : std::get<int>(after) == ENODEV;
}

} // namespace tavrin::platform
