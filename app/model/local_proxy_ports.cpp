#include "local_proxy_ports.h"

namespace tavrin {

namespace {

bool unprivileged(int port)
{
    return port >= 1024 && port <= 65535;
}

} // namespace

std::optional<LocalProxyPorts> LocalProxyPorts::create(int http, int socks)
{
    if (!unprivileged(http) || !unprivileged(socks) || http == socks)
        return std::nullopt;
    return LocalProxyPorts(quint16(http), quint16(socks));
}

} // namespace tavrin
