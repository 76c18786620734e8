#pragma once

#include <model/proxy_profile.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace tavrin {

class HttpClient;

// What one exit check through a node found: the address and country the
// trace endpoint saw, and whether that was checked against the grant.
class ConnectionEvidence {
public:
    // `latencyMs` is kept only when `verified`.
    ConnectionEvidence(QString exitAddress, QString exitCountry, bool verified, std::optional<int> localProxyPort,
                       std::optional<int> latencyMs);

    const QString &exitAddress() const { return m_exitAddress; } // as the endpoint wrote it
    const QString &exitCountry() const { return m_exitCountry; } // two capital letters
    bool verified() const { return m_verified; }                 // the grant named an expected exit, and it matched
    std::optional<int> localProxyPort() const { return m_localProxyPort; }
    std::optional<int> latencyMs() const { return m_latencyMs; } // time to the response head, at least 1

    bool operator==(const ConnectionEvidence &) const = default;

private:
    QString m_exitAddress;
    QString m_exitCountry;
    bool m_verified;
    std::optional<int> m_localProxyPort;
    std::optional<int> m_latencyMs;
};

// Asks the exit probe host's trace endpoint, through the core's HTTP proxy
// on 127.0.0.1:`exitProbePort`, where traffic leaves, and compares that with
// the exit the grant expects. `client`, when given, is already proxied
// through that port and stays the caller's; otherwise one is made (8 s to
// connect) and force-closed at the end. Every failure is a CoreFailure with
// exitFailure set.
QCoro::Task<ConnectionEvidence> probeExit(Clock &clock, ProxyProfile profile, quint16 exitProbePort, HttpClient *client,
                                          std::optional<int> localProxyPort,
                                          Milliseconds timeout = std::chrono::seconds(12));

} // namespace tavrin
