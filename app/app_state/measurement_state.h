#pragma once

#include <support/ordered_map.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

// What node tests found: per node, the failure of its last failed test.
class MeasurementState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Test results belong to the client state")
    Q_PROPERTY(bool hasResults READ hasResults NOTIFY changed)
public:
    using QObject::QObject;

    const OrderedMap<QString, QString> &measurementFailures() const { return m_measurementFailures; }
    const OrderedMap<QString, QDateTime> &failedAt() const { return m_failedAt; }
    // Some test passed or failed, so the screens show ages that move on.
    bool hasResults() const { return !m_measurementFailures.isEmpty(); }

    // `nodeId`'s last test failed with `text`.
    void recordFailure(const QString &nodeId, QString text) { m_measurementFailures.insert(nodeId, std::move(text)); }
    // A connection through `nodeId` failed at `at` with `text`: the node's
    // card shows it like a failed test.
    void markNodeFailed(const QString &nodeId, QString text, QDateTime at)
    {
        m_failedAt.insert(nodeId, std::move(at));
        recordFailure(nodeId, std::move(text));
    }
    // Results belong to the session that produced them.
    void reset()
    {
        m_measurementFailures.clear();
        m_failedAt.clear();
    }

signals:
    void changed();

private:
    OrderedMap<QString, QString> m_measurementFailures;
    OrderedMap<QString, QDateTime> m_failedAt;
};

} // namespace tavrin
