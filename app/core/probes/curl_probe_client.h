#pragma once

#include "probe_exchange.h"

namespace tavrin {

// Lets probes run over the curl HttpClient, which the caller keeps and
// closes: one fresh connection per exchange, through whatever proxy the
// client was made with.
class CurlProbeClient final : public ProbeClient {
public:
    explicit CurlProbeClient(HttpClient &client) : m_client(client) {}

    // Starts `request` on the wrapped client.
    std::unique_ptr<ProbeExchange> start(const HttpRequest &request) override;
    // Force-closes the wrapped client.
    void forceClose() override { m_client.forceClose(); }

private:
    HttpClient &m_client;
};

} // namespace tavrin
