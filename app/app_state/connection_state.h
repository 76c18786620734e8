#pragma once

#include <model/connection_mode.h>
#include <model/node_entry.h>

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tavrin {

// The connection the user chose and how far it got: the mode, the phase of
// the attempt or connection, the node, and the generation that lets later
// work supersede an attempt in flight.
class ConnectionState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The connection belongs to the client state")
    Q_PROPERTY(int mode READ modeValue NOTIFY changed)
    Q_PROPERTY(int phase READ phaseValue NOTIFY changed)
    Q_PROPERTY(QString activeNodeId READ activeNodeId NOTIFY changed)
public:
    using QObject::QObject;

    ConnectionMode mode() const { return m_mode; }
    ConnectionMode modeBeforeTunnel() const { return m_modeBeforeTunnel; }
    ConnectionPhase phase() const { return m_phase; }
    const std::optional<NodeEntry> &activeNode() const { return m_activeNode; }
    int connectionGeneration() const { return m_connectionGeneration; }
    const QList<QString> &recentNodeIds() const { return m_recentNodeIds; }

    // The mode chosen at start, before any connection.
    void startIn(ConnectionMode mode, ConnectionMode modeBeforeTunnel)
    {
        m_mode = mode;
        m_modeBeforeTunnel = modeBeforeTunnel;
    }
    void setPhase(ConnectionPhase phase) { m_phase = phase; }
    // Makes every attempt in flight find itself superseded.
    void supersede() { ++m_connectionGeneration; }
    // A new session starts with no connection history.
    void forgetRecentNodes() { m_recentNodeIds.clear(); }
    // At the end of a session: no node, and TUN mode (which belonged to the
    // session's elevated start) falls back to the mode before it.
    void reset();

signals:
    void changed();

private:
    int modeValue() const { return int(m_mode); }
    int phaseValue() const { return int(m_phase); }
    QString activeNodeId() const { return m_activeNode ? m_activeNode->id : QString(); }

    ConnectionMode m_mode = ConnectionMode::localProxy;
    ConnectionMode m_modeBeforeTunnel = ConnectionMode::localProxy;
    ConnectionPhase m_phase = ConnectionPhase::disconnected;
    std::optional<NodeEntry> m_activeNode;
    int m_connectionGeneration = 0;
    QList<QString> m_recentNodeIds;
};

} // namespace tavrin
