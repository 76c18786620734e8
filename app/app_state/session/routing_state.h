#pragma once

#include <model/routing_policy.h>

#include <QObject>

namespace tavrin {

// The routing policy in force and whether it is being saved. It outlives
// sessions: signing out keeps it.
class RoutingState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool unreadable READ routingPolicyUnreadable NOTIFY changed)
    Q_PROPERTY(bool saving READ savingRoutingPolicy NOTIFY changed)
public:
    using QObject::QObject;

    const RoutingPolicy &routingPolicy() const { return m_routingPolicy; }
    bool routingPolicyUnreadable() const { return m_routingPolicyUnreadable; }
    bool savingRoutingPolicy() const { return m_savingRoutingPolicy; }

    // The stored policy could not be read at start; the default stays.
    void markUnreadable() { m_routingPolicyUnreadable = true; }
    void setSaving(bool saving) { m_savingRoutingPolicy = saving; }
    // `policy` is now in force (it was loaded or saved).
    void adopt(RoutingPolicy policy)
    {
        m_routingPolicy = std::move(policy);
        m_routingPolicyUnreadable = false;
    }

signals:
    void changed();

private:
    RoutingPolicy m_routingPolicy;
    bool m_routingPolicyUnreadable = false;
    bool m_savingRoutingPolicy = false;
};

} // namespace tavrin
