#pragma once

#include "probe_exchange.h"
#include "probe_socket.h"

#include <support/http_client.h>
#include <support/subscription.h>

#include <QMap>

#include <memory>
#include <set>

namespace tavrin {

class TunnelExchange;

// What a latency client's exchanges share: where tunnels go, the one idle
// tunnel kept for the next exchange, and the exchanges in flight.
struct TunnelPool {
    TunnelPool(Clock &c, QHostAddress a, quint16 p, QByteArray h)
        : clock(c), proxyAddress(std::move(a)), proxyPort(p), host(std::move(h))
    {
    }
    // Aborts every exchange in flight, drops the idle tunnel, refuses more.
    void close();

    Clock &clock;
    QHostAddress proxyAddress;
    quint16 proxyPort;
    QByteArray host; // the one destination, on port 443
    std::unique_ptr<ProbeSocket> idle;
    std::set<TunnelExchange *> live;
    bool closed = false;
};

// One HTTP/1.1 GET over a TLS tunnel through the SOCKS5 proxy: it takes the
// idle tunnel or opens a new one, and gives the tunnel back when the answer
// was read to its end and neither side asked to close.
class TunnelExchange final : public ProbeExchange {
public:
    TunnelExchange(std::shared_ptr<TunnelPool> pool, HttpRequest request);
    ~TunnelExchange() override;

    QCoro::Task<void> waitForHead(Milliseconds limit) override;
    int status() const override { return m_status; }
    QByteArray header(const QByteArray &name) const override { return m_headers.value(name); }
    QCoro::Task<std::optional<QByteArray>> nextChunk(Milliseconds limit) override;
    void abort() override;

private:
    QCoro::Task<void> sendAndReadHead();
    QCoro::Task<void> acquireTunnel();
    QCoro::Task<void> readHead();
    void parseHead(const QByteArray &head);
    QCoro::Task<std::optional<QByteArray>> readBody();
    QByteArray requestBytes() const;
    Subscription armLimit(Milliseconds limit, HttpStage stage);
    bool reusable() const;

    std::shared_ptr<TunnelPool> m_pool;
    HttpRequest m_request;
    std::unique_ptr<ProbeSocket> m_socket;
    bool m_aborted = false;
    std::optional<HttpStage> m_limitReached;

    QByteArray m_buffer;
    int m_status = 0;
    QMap<QByteArray, QByteArray> m_headers;
    std::optional<qint64> m_remaining; // body bytes still due; none when the body runs to the close
    bool m_bodyDone = false;
    bool m_spare = true; // nothing arrived beyond the answer
};

} // namespace tavrin
