#pragma once

#include <support/ordered_map.h>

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
    // Some test passed or failed, so the screens show ages that move on.
    bool hasResults() const { return !m_measurementFailures.isEmpty(); }

    // `nodeId`'s last test failed with `text`.
    void recordFailure(const QString &nodeId, QString text) { m_measurementFailures.insert(nodeId, std::move(text)); }
    // Results belong to the session that produced them.
    void reset() { m_measurementFailures.clear(); }

signals:
    void changed();

private:
    OrderedMap<QString, QString> m_measurementFailures;
};

} // namespace tavrin
