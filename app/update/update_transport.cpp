#include "update_transport.h"

#include <model/failures/software_update_failure.h>
#include <model/texts/update_texts.h>

namespace tavrin {

std::unique_ptr<HttpClient> updateHttpClient(Clock &clock)
{
    return std::make_unique<HttpClient>(clock, ProxyChoice::direct, 0, HttpLimits{updateTransferLimit, std::nullopt});
}

QCoro::Task<std::unique_ptr<HttpExchange>> updateGet(HttpClient &client, QUrl url, std::optional<HttpByteRange> range,
                                                     bool revalidate)
{
    HttpRequest request{"GET", std::move(url), {{"accept-encoding", "identity"}}, std::nullopt};
    if (revalidate)
        request.headers.append({QByteArray("cache-control"), QByteArray("no-cache")});
    request.range = range;
    auto exchange = client.start(request);
    co_await exchange->waitForHead(updateTransferLimit, updateTransferLimit);
    co_return exchange;
}

void requireIdentityCoding(const HttpExchange &exchange)
{
    const QByteArray coding = exchange.header("content-encoding").trimmed().toLower();
    if (!coding.isEmpty() && coding != "identity")
        throw SoftwareUpdateFailure(updateCompressedText());
}

void requireUpdateOk(const HttpExchange &exchange)
{
    if (exchange.status() != 200)
        throw SoftwareUpdateFailure(updateHttpStatusText(exchange.status()));
    requireIdentityCoding(exchange);
}

} // namespace tavrin
