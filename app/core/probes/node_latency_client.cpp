/*
 * Opens latency probes to one fixed host through a SOCKS5 proxy. The client checks each request's
 * destination and hands it to a TunnelExchange, which shares the client's TunnelPool. Closing the
 * client closes that pool, and later starts are refused.
 */
#include "node_latency_client.h"

#include "socks_handshake.h"
#include "tunnel_exchange.h"

#include <build_settings.h>

namespace tavrin {

namespace {

class NodeLatencyClient final : public ProbeClient {
public:
    NodeLatencyClient(Clock &clock, QHostAddress address, quint16 port)
        : m_pool(std::make_shared<TunnelPool>(clock, std::move(address), port, QByteArray(build::latencyProbeHost)))
    {
    }
    // Exchanges may still share the pool, so destroying the client does not necessarily free it;
    // it has to be closed explicitly.
    ~NodeLatencyClient() override { forceClose(); }

    std::unique_ptr<ProbeExchange> start(const HttpRequest &request) override
    {
        if (m_pool->closed)
            throw HttpTransportError(HttpTransportError::Kind::closed, QStringLiteral("client closed"));
        const QUrl &url = request.url;
        // The pool is built for one host only, so scheme, host and port must all fit. A URL
        // without a port counts as 443 and passes; one with 8443 is refused.
        const bool allowed = url.scheme() == QLatin1String("https")
            && url.host() == QLatin1String(build::latencyProbeHost) && url.port(443) == 443;
        if (!allowed)
            throw HttpTransportError(HttpTransportError::Kind::other,
                                     QStringLiteral("Unexpected node probe destination: ") + url.toString());
        return std::make_unique<TunnelExchange>(m_pool, request);
    }

    void forceClose() override { m_pool->close(); }

private:
    std::shared_ptr<TunnelPool> m_pool;
};

} // namespace

std::unique_ptr<ProbeClient> createNodeLatencyClient(Clock &clock, quint16 port)
{
    return _socksProbeClient(clock, QHostAddress(QHostAddress::LocalHost), port);
}

std::unique_ptr<ProbeClient> _socksProbeClient(Clock &clock, QHostAddress address, quint16 port)
{
    return std::make_unique<NodeLatencyClient>(clock, std::move(address), port);
}

} // namespace tavrin
