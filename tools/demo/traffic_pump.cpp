#include "traffic_pump.h"

#include <core_rig.h>

#include <core/xray/core_adapter.h>
#include <support/detached.h>
#include <support/http_client.h>

#include <build_settings.h>

#include <nlohmann/json.hpp>

namespace tavrin::demo {

namespace {

using namespace std::chrono_literals;

// One round: a few seconds at the probe endpoint's rate for the node.
constexpr qint64 bytesPerRound = 6 * 1024 * 1024;

std::optional<quint16> httpInboundPort(const test::CoreStartRecord &record)
{
    const auto configuration = nlohmann::json::parse(record.standardInput.toStdString(), nullptr, false);
    if (!configuration.is_object() || !configuration.contains("inbounds"))
        return std::nullopt;
    for (const auto &inbound : configuration["inbounds"]) {
        if (inbound.value("tag", "") == localHttpInboundTag && inbound.contains("port"))
            return inbound["port"].get<quint16>();
    }
    return std::nullopt;
}

} // namespace

TrafficPump::TrafficPump(Records records, QObject *parent) : QObject(parent), m_records(std::move(records))
{
    connect(&m_timer, &QTimer::timeout, this, &TrafficPump::tick);
    m_timer.start(2s);
}

void TrafficPump::tick()
{
    if (m_downloading)
        return;
    const auto port = connectedProxyPort();
    if (!port)
        return;
    m_downloading = true;
    runDetached(download(*port), [](std::exception_ptr) {}); // the next round tries again
}

std::optional<quint16> TrafficPump::connectedProxyPort() const
{
    QList<test::CoreStartRecord> records;
    try {
        records = m_records();
    } catch (const std::exception &) {
        return std::nullopt; // a record half written: the next tick reads it whole
    }
    for (auto record = records.crbegin(); record != records.crend(); ++record) {
        if (record->mode == QLatin1String("run") && !record->exitedAtMs && test::processAlive(record->processId)) {
            if (const auto port = httpInboundPort(*record))
                return port;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> TrafficPump::download(quint16 proxyPort)
{
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_downloading};
    HttpClient client(systemClock(), ProxyChoice::loopbackHttpProxy, proxyPort);
    // The probe endpoints serve downloads under each of their names; this one
    // is on the default routing lists, so every preset but a custom list
    // without it sends it through the node, where the rates count it.
    const QUrl url(QStringLiteral("https://%1/__down?bytes=%2")
                       .arg(QString::fromUtf8(build::latencyProbeHost))
                       .arg(bytesPerRound));
    const auto exchange = client.start(HttpRequest{"GET", url, {}, {}});
    co_await exchange->waitForHead(5s, 10s);
    while (co_await exchange->nextChunk(10s)) {
    }
}

} // namespace tavrin::demo
