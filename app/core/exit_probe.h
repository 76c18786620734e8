/*
 * Declares a coroutine that yields evidence about the exit reached through a local proxy port,
 * with a read-only class to carry it.
 */
#pragma once
// Provisional: replaced by the exit probe branch.
#include <model/proxy_profile.h>
#include <support/clock.h>
#include <support/http_client.h>
#include <QCoroTask>
#include <optional>
namespace tavrin {
class ConnectionEvidence {
public:
    const QString &exitAddress() const;
    const QString &exitCountry() const;
    bool verified() const;
    std::optional<int> localProxyPort() const;
    std::optional<int> latencyMs() const;
};
// `clock` and `client` are borrowed, so both must outlive the task; `profile` is taken by value.
QCoro::Task<ConnectionEvidence> probeExit(Clock &clock, ProxyProfile profile, quint16 exitProbePort, HttpClient *client,
                                          std::optional<int> localProxyPort,
                                          Milliseconds timeout = std::chrono::seconds(12));
}
