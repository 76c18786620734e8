/*
 * Checks where traffic leaves a node by fetching a trace page through the proxy and comparing its
 * address and country with what the profile expects. probeExit sends the request and hands the
 * answer to checkTrace, which reads, decodes and parses it before compare builds the evidence.
 * Failures are collected first, so that a client made here is closed before translate turns them
 * into user texts. No state is kept between calls.
 */
#include "exit_probe.h"

#include "curl_probe_client.h"
#include "probe_timeout.h"
#include <core/measurements/node_measurements.h>
#include <model/failures/core_failure.h>
#include <model/texts/exit_check_texts.h>

#include <support/await_guard.h>
#include <support/failure_as.h>
#include <support/http_client.h>
#include <support/ip_address.h>

#include <build_settings.h>

#include <QRegularExpression>
#include <QStringDecoder>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

// Shorter than the default deadline of 12 s, so a connection that cannot be opened is reported as
// unreachable and not as a timed-out request.
constexpr auto connectLimit = 8s;
constexpr qsizetype largestTrace = 16384;

[[noreturn]] void failExit(const QString &text)
{
    throw CoreFailure(text, true);
}

QString decodeUtf8(const QByteArray &bytes)
{
    // The body is complete at this point and decoded in one call, so no state has to carry over to
    // a next piece.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        failExit(exitTraceUndecodableText());
    return text;
}

// The value of the first whole line that `pattern` matches; empty if none.
QString firstLine(const QString &text, const QRegularExpression &pattern)
{
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QCoro::Task<QByteArray> readTrace(ProbeBody &body)
{
    QByteArray received;
    while (true) {
        const auto chunk = co_await body.nextChunk();
        if (!chunk)
            co_return received;
        // Tested before appending, so the buffer never grows past the limit: with 16000 bytes
        // held, a chunk of 384 still fits and one of 385 fails.
        if (received.size() + chunk->size() > largestTrace)
            failExit(exitTraceTooLargeText());
        received += *chunk;
    }
}

ConnectionEvidence compare(const ProxyProfile &profile, const QString &address, const QString &country,
                           std::optional<int> localProxyPort, int requestMs)
{
    const auto observed = IpAddress::parse(address);
    if (!observed)
        failExit(exitDataMissingText());
    // Addresses are compared as parsed values, not as text, so the spelling of the expected
    // address need not be the endpoint's. An expectation the profile does not name counts as met.
    const bool addressMatches =
        !profile.expectedEgressIp() || IpAddress::parse(*profile.expectedEgressIp()) == observed;
    const bool countryMatches = !profile.expectedCountryCode() || *profile.expectedCountryCode() == country;
    if (!addressMatches || !countryMatches)
        failExit(exitMismatchText());
    // A mismatch has already thrown, so one named expectation is enough here. With none, the
    // evidence is still returned, but unverified and without a latency.
    const bool verified = profile.expectedEgressIp() || profile.expectedCountryCode();
    return ConnectionEvidence(address, country, verified, localProxyPort,
                              verified ? std::optional<int>(requestMs) : std::nullopt);
}

// `response` and `body` are references and must outlive the returned task; the profile is taken by
// value and lives in the coroutine itself.
QCoro::Task<ConnectionEvidence> checkTrace(const ProbeExchange &response, ProbeBody &body, int requestMs,
                                           ProxyProfile profile, std::optional<int> localProxyPort)
{
    if (response.status() != 200)
        failExit(exitStatusText());
    const QByteArray received = co_await readTrace(body);
    const QString text = decodeUtf8(received);
    // The multiline option lets both anchors match at each line, so "loc=DE" is found anywhere in
    // the text and yields "DE", while "loc=de" or "loc=DEU" yields nothing and fails the check as
    // missing data.
    static const QRegularExpression ipLine(QStringLiteral("^ip=(\\S+)$"), QRegularExpression::MultilineOption);
    static const QRegularExpression locLine(QStringLiteral("^loc=([A-Z]{2})$"), QRegularExpression::MultilineOption);
    const QString address = firstLine(text, ipLine);
    const QString country = firstLine(text, locLine);
    if (address.isEmpty() || country.isEmpty())
        failExit(exitDataMissingText());
    co_return compare(profile, address, country, localProxyPort, requestMs);
}

// Turns a failure of the request itself into the text the user sees.
[[noreturn]] void translate(const std::exception_ptr &failure)
{
    // The probe's own deadline is told apart from the transport's stage limits, which can run out
    // while that deadline still has time left.
    if (failureAs<ProbeTimeout>(failure))
        failExit(exitRequestTimedOutText());
    if (const auto *timeout = failureAs<HttpTimeout>(failure)) {
        // Only the client's connection limit stops it before the deadline.
        if (timeout->stage == HttpStage::open)
            failExit(exitUnreachableText());
        failExit(exitRequestTimedOutText());
    }
    if (const auto *error = failureAs<HttpTransportError>(failure)) {
        switch (error->kind) {
        case HttpTransportError::Kind::tls:
            failExit(exitTlsText());
        case HttpTransportError::Kind::socket:
        case HttpTransportError::Kind::proxyTunnel:
            failExit(exitUnreachableText());
        case HttpTransportError::Kind::malformed:
        case HttpTransportError::Kind::closed:
            failExit(exitAnswerBrokenText());
        case HttpTransportError::Kind::other:
            break;
        }
    }
    // Failures without a text of their own here go on unchanged, such as a CoreFailure that
    // already carries the user's text.
    std::rethrow_exception(failure);
}

} // namespace

ConnectionEvidence::ConnectionEvidence(QString exitAddress, QString exitCountry, bool verified,
                                       std::optional<int> localProxyPort, std::optional<int> latencyMs)
    : m_exitAddress(std::move(exitAddress)), m_exitCountry(std::move(exitCountry)), m_verified(verified),
      m_localProxyPort(localProxyPort), m_latencyMs(verified ? latencyMs : std::nullopt)
{
}

QCoro::Task<ConnectionEvidence> probeExit(Clock &clock, ProxyProfile profile, quint16 exitProbePort, HttpClient *client,
                                          std::optional<int> localProxyPort, Milliseconds timeout)
{
    std::unique_ptr<HttpClient> own;
    if (!client) {
        own = std::make_unique<HttpClient>(clock, ProxyChoice::loopbackHttpProxy, exitProbePort,
                                           HttpLimits{connectLimit, std::nullopt});
        client = own.get();
    }
    CurlProbeClient probeClient(*client);
    const QUrl url(QStringLiteral("https://%1/cdn-cgi/trace").arg(QString::fromUtf8(build::exitProbeHost)));
    // The handler is a plain function, not a coroutine: it copies its captures into checkTrace's
    // parameters, so the running check does not depend on the handler staying alive.
    ProbeHandler<ConnectionEvidence> handler = [profile, localProxyPort](const ProbeExchange &response, ProbeBody &body,
                                                                         int requestMs) {
        return checkTrace(response, body, requestMs, profile, localProxyPort);
    };
    // settle keeps a failure as a value instead of throwing, so the code below runs on success and
    // on failure alike.
    auto outcome =
        co_await settle(requestNodeProbe<ConnectionEvidence>(clock, probeClient, url, std::move(handler), timeout));
    // A client passed in by the caller stays open for its further use.
    if (own)
        own->forceClose();
    if (!outcome.ok())
        translate(outcome.failure());
    co_return std::move(outcome.value());
}

} // namespace tavrin
