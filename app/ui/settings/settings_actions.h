#pragma once

#include <ui/shell/state_presenter.h>

#include <support/clock.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

class VpnState;

// What the settings page reads and starts: the account, the subscription
// tiles, the routing lists' summary, the proxy clean-up and logout (the mode
// and routing selectors are the dashboard's). Operations run on the client state; their failures
// reach its notice. `message` is the page's short confirmation, shown for
// four seconds.
class SettingsActions : public StatePresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(bool subscriptionsEnabled READ subscriptionsEnabled NOTIFY changed)
    Q_PROPERTY(bool copyingShadowrocket READ copyingShadowrocket NOTIFY changed)
    Q_PROPERTY(bool copyingSingBox READ copyingSingBox NOTIFY changed)
    Q_PROPERTY(QString routingListSummary READ routingListSummary NOTIFY changed)
    Q_PROPERTY(bool clearProxyEnabled READ clearProxyEnabled NOTIFY changed)
    Q_PROPERTY(bool logoutEnabled READ logoutEnabled NOTIFY changed)
    Q_PROPERTY(QStringList themeLabels READ themeLabels CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The page's fixed texts by name: headings, titles, captions, buttons.
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
public:
    // Capitalised: QML reaches enum keys only by upper-case names.
    enum class Link { Shadowrocket, SingBox };
    Q_ENUM(Link)

    explicit SettingsActions(QObject *parent = nullptr, Clock &clock = systemClock());

    QString username() const;
    // Both tiles wait while either link is fetched or the session is busy.
    bool subscriptionsEnabled() const;
    bool copyingShadowrocket() const;
    bool copyingSingBox() const;
    // "n 个域名 · m 个 IP 或网段", or the request to save again when the
    // stored lists could not be read.
    QString routingListSummary() const;
    bool clearProxyEnabled() const;
    bool logoutEnabled() const;
    static QStringList themeLabels();
    const QString &message() const { return m_message; }
    static QVariantMap labels();

    Q_INVOKABLE void copySubscription(tavrin::SettingsActions::Link link);
    Q_INVOKABLE void clearProxy();
    Q_INVOKABLE void logout();
    // The password dialog reported a change: "密码已修改".
    Q_INVOKABLE void confirmPasswordChange();

private:
    QCoro::Task<void> copy(Link link);
    // Shows `text` as the page's confirmation, replacing the one shown.
    void showMessage(const QString &text);

    Clock &m_clock;
    QString m_message;
    Subscription m_messageTimer;
};

} // namespace tavrin
