#pragma once

#include <ui/shell/state_presenter.h>

#include <QString>

namespace tavrin {

// What the status card on top of the "连接" page shows: who drives the
// connection, its node and exit, the live figures while connected, the
// local proxy's address and the button that stops it.
class StatusCardScreen : public StatePresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString activeNodeName READ activeNodeName NOTIFY changed)
    Q_PROPERTY(QString exitAddress READ exitAddress NOTIFY changed)
    Q_PROPERTY(QString liveLatencyText READ liveLatencyText NOTIFY changed)
    Q_PROPERTY(QString liveLatencyTooltip READ liveLatencyTooltip CONSTANT)
    Q_PROPERTY(QString liveRatesText READ liveRatesText NOTIFY changed)
    Q_PROPERTY(QString localProxyPorts READ localProxyPorts NOTIFY changed)
    Q_PROPERTY(QString localProxyHint READ localProxyHint NOTIFY changed)
    Q_PROPERTY(QString localProxyAddress READ localProxyAddress NOTIFY changed)
    Q_PROPERTY(QString copyTooltip READ copyTooltip NOTIFY changed)
    Q_PROPERTY(bool stopShown READ stopShown NOTIFY changed)
    Q_PROPERTY(QString stopText READ stopText NOTIFY changed)
public:
    using StatePresenter::StatePresenter;

    // Puts "127.0.0.1:port" of the running local proxy on the clipboard.
    Q_INVOKABLE void copyLocalProxyAddress() const;

    bool connected() const;
    // A Material Icons ligature.
    QString statusIcon() const;
    QString statusText() const;
    QString activeNodeName() const;
    QString exitAddress() const;
    QString liveLatencyText() const;
    static QString liveLatencyTooltip();
    QString liveRatesText() const;
    // The HTTP and SOCKS addresses while connected in the local proxy mode;
    // empty otherwise.
    QString localProxyPorts() const;
    QString localProxyHint() const;
    // Empty while no local proxy port is known.
    QString localProxyAddress() const;
    QString copyTooltip() const;
    bool stopShown() const;
    QString stopText() const;

private:
    bool connectedLocally() const;
    bool reconnecting() const;
    bool automaticOwns() const;
};

} // namespace tavrin
