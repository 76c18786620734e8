/*
 * Adapts the curl HttpClient to the probe interfaces. Each started exchange is wrapped in an
 * object that owns it and forwards its calls, so dropping the wrapper drops the exchange as well.
 */
#include "curl_probe_client.h"

namespace tavrin {

namespace {

class CurlProbeExchange final : public ProbeExchange {
public:
    explicit CurlProbeExchange(std::unique_ptr<HttpExchange> exchange) : m_exchange(std::move(exchange)) {}

    // The probe interface knows a single limit, so it fills both limits of the wrapped call.
    QCoro::Task<void> waitForHead(Milliseconds limit) override { return m_exchange->waitForHead(limit, limit); }
    int status() const override { return m_exchange->status(); }
    QByteArray header(const QByteArray &name) const override { return m_exchange->header(name); }
    QCoro::Task<std::optional<QByteArray>> nextChunk(Milliseconds limit) override
    {
        return m_exchange->nextChunk(limit);
    }
    void abort() override { m_exchange->abort(); }

private:
    std::unique_ptr<HttpExchange> m_exchange;
};

} // namespace

std::unique_ptr<ProbeExchange> CurlProbeClient::start(const HttpRequest &request)
{
    return std::make_unique<CurlProbeExchange>(m_client.start(request));
}

} // namespace tavrin
