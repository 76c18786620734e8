#pragma once

#include <support/clock.h>
#include <support/http_client.h>

#include <QByteArray>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace tavrin {

// One probe request in flight, whichever transport carries it: the curl
// client through the core's HTTP proxy port, or the latency client's own
// SOCKS5 tunnels. Dropping it releases its connection.
class ProbeExchange {
public:
    virtual ~ProbeExchange() = default;

    // Waits until the response head arrived; throws HttpTimeout after `limit`.
    virtual QCoro::Task<void> waitForHead(Milliseconds limit) = 0;
    // The final status; 0 before the head arrived.
    virtual int status() const = 0;
    // A response header by lower-case name; empty when absent.
    virtual QByteArray header(const QByteArray &name) const = 0;
    // The next piece of the body, or none at its end; `limit` bounds the wait.
    virtual QCoro::Task<std::optional<QByteArray>> nextChunk(Milliseconds limit) = 0;
    // Stops the exchange and closes its connection; waits then fail.
    virtual void abort() = 0;
};

// Whatever opens probe exchanges.
class ProbeClient {
public:
    virtual ~ProbeClient() = default;

    // Sends `request`; throws HttpTransportError when the client refuses it.
    virtual std::unique_ptr<ProbeExchange> start(const HttpRequest &request) = 0;
    // Fails every exchange in flight and drops every connection at once.
    virtual void forceClose() = 0;
};

} // namespace tavrin
