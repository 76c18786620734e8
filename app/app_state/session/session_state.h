#pragma once

#include <api/controller_api.h>
#include <model/subscription_format.h>

#include <QObject>

#include <memory>
#include <optional>

namespace tavrin {

// Who is signed in: the controller session, the device it signed in from,
// and the account operations running on it. Changed only by the client
// state's operations, which notify once when they are done.
class SessionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool busy READ sessionBusy NOTIFY changed)
    Q_PROPERTY(bool remembered READ sessionRemembered NOTIFY changed)
    Q_PROPERTY(bool copyingSubscription READ copyingAnySubscription NOTIFY changed)
public:
    using QObject::QObject;

    const std::shared_ptr<ControllerApi> &api() const { return m_api; }
    const std::optional<QString> &deviceId() const { return m_deviceId; }
    const QString &username() const { return m_username; }
    bool sessionBusy() const { return m_sessionBusy; }
    bool sessionRemembered() const { return m_sessionRemembered; }
    const std::optional<SubscriptionFormat> &copyingSubscription() const { return m_copyingSubscription; }
    bool copyingAnySubscription() const { return m_copyingSubscription.has_value(); }
    // Signed in exactly while a controller client holds a session.
    bool signedIn() const { return m_api && m_api->session(); }

    void setDeviceId(QString deviceId) { m_deviceId = std::move(deviceId); }
    void setBusy(bool busy) { m_sessionBusy = busy; }
    void setRemembered(bool remembered) { m_sessionRemembered = remembered; }
    void setCopying(std::optional<SubscriptionFormat> format) { m_copyingSubscription = format; }
    // Takes `api`, which holds a session, as the signed-in session; the
    // previous client, if any, is closed.
    void adopt(std::shared_ptr<ControllerApi> api, bool remembered);
    // Forgets the session (the caller closes its client). The device stays.
    void reset();

signals:
    void changed();

private:
    std::shared_ptr<ControllerApi> m_api;
    std::optional<QString> m_deviceId;
    QString m_username;
    bool m_sessionBusy = false;
    bool m_sessionRemembered = false;
    std::optional<SubscriptionFormat> m_copyingSubscription;
};

} // namespace tavrin
