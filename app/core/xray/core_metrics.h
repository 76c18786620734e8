#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin {

// The core's metrics listener, asked for by the configuration when the
// driver wants traffic statistics, answers GET on this path.
inline constexpr char coreMetricsPath[] = "/debug/vars";

// "127.0.0.1:<port>": the metrics listener as the configuration names it.
QString coreMetricsListen(int port);
// "http://127.0.0.1:<port>/debug/vars".
QUrl coreMetricsUrl(int port);

// The largest metrics answer body read, in bytes.
inline constexpr qsizetype coreMetricsAnswerLimit = 65536;

// The metrics answer `body`, read only: none unless it is at most
// coreMetricsAnswerLimit bytes of JSON (UTF-8) nested no deeper than
// json::maxJsonDepth. The answer holds thousands of members, read every two
// seconds on the event loop, so they are kept sorted by key.
std::optional<nlohmann::json> decodeCoreMetrics(QByteArrayView body);

// The core's cumulative byte counts of the outbound "proxy" (the node).
struct CoreTrafficCounters {
    qint64 uplinkBytes = 0;
    qint64 downlinkBytes = 0;

    friend bool operator==(const CoreTrafficCounters &, const CoreTrafficCounters &) = default;
};

// The counters of a decoded metrics answer: "stats" -> "outbound" -> "proxy"
// -> "uplink" and "downlink", each a JSON integer of at least 0. Everything
// else in the answer is ignored. None when any step is missing or of another
// type, when a count is negative or written as a real number (1.0), or when
// it does not fit in 63 bits.
std::optional<CoreTrafficCounters> coreTrafficCounters(const nlohmann::json &answer);

} // namespace tavrin
