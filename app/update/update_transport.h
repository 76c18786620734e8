#pragma once

#include <support/clock.h>
#include <support/http_client.h>

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

// The HTTP rules every request of the software update follows: the metadata
// check and the package download.
namespace tavrin {

// The limit of each wait: connecting, opening the request, the response head,
// reading a body in all and the gap between two of its chunks.
inline constexpr Milliseconds updateTransferLimit = std::chrono::seconds(25);

// A new direct client on `clock` that connects within updateTransferLimit.
// It never decompresses: the bytes read are the bytes that were signed.
std::unique_ptr<HttpClient> updateHttpClient(Clock &clock);

// Sends GET `url` once on `client` and waits for the response head, each
// within updateTransferLimit. Redirects are not followed; it asks for
// "accept-encoding: identity", for "cache-control: no-cache" when
// `revalidate`, and for `range` when one is given. Throws HttpTimeout and
// HttpTransportError as the client does.
QCoro::Task<std::unique_ptr<HttpExchange>>
updateGet(HttpClient &client, QUrl url, std::optional<HttpByteRange> range = std::nullopt, bool revalidate = true);

// Returns when `exchange`'s body is in no content coding but identity.
// Throws SoftwareUpdateFailure with the compressed text otherwise.
void requireIdentityCoding(const HttpExchange &exchange);

// Returns when `exchange` answered exactly 200 and uncompressed. Throws
// SoftwareUpdateFailure with the status text for any other status, the
// compressed text for a body in any content coding but identity.
void requireUpdateOk(const HttpExchange &exchange);

} // namespace tavrin
