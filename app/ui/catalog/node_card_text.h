#pragma once

#include <model/direct_test_status.h>
#include <model/node_entry.h>
#include <model/node_measurement.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace tavrin {

// What one node card depends on beyond the node itself, read from the
// client state when the card is built.
struct NodeCardFacts {
    bool connectedHere = false;          // the active node, and the phase is connected
    bool queued = false;                 // waiting for or in a test
    bool measuring = false;              // its test is running now
    std::optional<double> liveSpeedMbps; // the running test's download rate
    DirectTestStatus status = DirectTestStatus::pending;
    std::optional<QString> failureText; // the last failed test's text
    bool provisionalCatalog = false;    // the built-in catalog or the snapshot is shown
    std::optional<NodeMeasurement> measurement;
    std::optional<QDateTime> lastMeasurementAt;
    std::optional<int> connectedLatencyMs;       // the live connection's latency
    std::optional<double> connectedDownloadMbps; // the live connection's rate
};

// How a card line is coloured; the theme gives each its colour.
enum class CardTone { passed, error, accent, muted };

struct CardText {
    QString text;
    QString tooltip;
};

// The card's status line ("检测通过", "等待检测", "已连接 · 检测失败 · …").
QString nodeStatusLine(const NodeEntry &node, const NodeCardFacts &facts);

// The colour of the status line.
CardTone nodeStatusTone(const NodeCardFacts &facts);

// The latency at the card's bottom left, with its tooltip.
CardText nodeLatencyText(const NodeCardFacts &facts);

// The speed at the card's bottom right, with its tooltip.
CardText nodeSpeedText(const NodeCardFacts &facts);

// The card's tooltip, one entry per line: name, failure, reason, last test.
QStringList nodeCardTooltip(const NodeEntry &node, const NodeCardFacts &facts, const QTimeZone &zone);

// The test button's tooltip.
QString nodeTestTooltip(const NodeEntry &node);

} // namespace tavrin
