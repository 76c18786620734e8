/*
 * Gives QML one object to bind the dashboard to. None of the properties declared here can be
 * written from QML. The changing ones share the single signal `changed`, so one emission makes QML
 * read all the bound ones again, whichever of them really moved. Those marked CONSTANT have no
 * signal, and their getters are static. Besides the properties, QML can call two layout rules that
 * work from a size it passes in, and one action that copies the proxy address.
 */
#pragma once

#include <ui/shell/state_presenter.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

class VpnState;

// What the dashboard frame, its status card and its controls row show, read
// from the client state whenever it announces a change. The screen lays it
// out; every text, rule and choice lives here.
class DashboardScreen : public StatePresenter {
    Q_OBJECT
    QML_ELEMENT

    // Frame.
    Q_PROPERTY(QStringList pageNames READ pageNames CONSTANT)
    Q_PROPERTY(QStringList pageIcons READ pageIcons CONSTANT)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString refreshTooltip READ refreshTooltip CONSTANT)
    Q_PROPERTY(QString automaticText READ automaticText CONSTANT)
    Q_PROPERTY(QString automaticTooltip READ automaticTooltip CONSTANT)
    Q_PROPERTY(bool automaticEnabled READ automaticEnabled NOTIFY changed)

    // Status card.
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString activeNodeName READ activeNodeName NOTIFY changed)
    Q_PROPERTY(QString exitAddress READ exitAddress NOTIFY changed)
    Q_PROPERTY(QString liveLatencyText READ liveLatencyText NOTIFY changed)
    Q_PROPERTY(QString liveLatencyTooltip READ liveLatencyTooltip CONSTANT)
    Q_PROPERTY(QString liveRatesText READ liveRatesText NOTIFY changed)
    Q_PROPERTY(QString localProxyHint READ localProxyHint NOTIFY changed)
    Q_PROPERTY(QString localProxyAddress READ localProxyAddress NOTIFY changed)
    Q_PROPERTY(QString copyTooltip READ copyTooltip NOTIFY changed)
    Q_PROPERTY(bool stopShown READ stopShown NOTIFY changed)
    Q_PROPERTY(QString stopText READ stopText NOTIFY changed)

    // Controls row.
    Q_PROPERTY(bool tunOn READ tunOn NOTIFY changed)
    Q_PROPERTY(bool tunEnabled READ tunEnabled NOTIFY changed)
    Q_PROPERTY(QString tunTooltip READ tunTooltip NOTIFY changed)
    Q_PROPERTY(bool modeSelectorShown READ modeSelectorShown NOTIFY changed)
    Q_PROPERTY(bool modeSelectorEnabled READ modeSelectorEnabled NOTIFY changed)
    Q_PROPERTY(QString modeHint READ modeHint CONSTANT)
    Q_PROPERTY(QStringList modeLabels READ modeLabels NOTIFY changed)
    Q_PROPERTY(QVariantList modeValues READ modeValues NOTIFY changed)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY changed)
    Q_PROPERTY(QStringList routingLabels READ routingLabels CONSTANT)
    Q_PROPERTY(int routingIndex READ routingIndex NOTIFY changed)
    Q_PROPERTY(bool routingEnabled READ routingEnabled NOTIFY changed)
    Q_PROPERTY(QString routingTooltip READ routingTooltip CONSTANT)

    // The question before a connection the user starts; no title when the
    // mode changes nothing outside this app.
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(QString confirmAccept READ confirmAccept NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
public:
    using StatePresenter::StatePresenter;

    // Layout rules by the window's size.
    Q_INVOKABLE static bool isWide(double width);
    // Static and given the height as an argument, so it cannot read this object's client state. A
    // QML binding that passes the sidebar's height runs it again when that height changes, not
    // when `changed` is emitted.
    Q_INVOKABLE static double sidebarLogoSize(double sidebarHeight);

    // Puts "127.0.0.1:port" of the running local proxy on the clipboard.
    Q_INVOKABLE void copyLocalProxyAddress() const;

    // Each static getter from here on backs a CONSTANT property, which QML does not watch. If its
    // value starts to depend on the client state, the getter must lose `static` and its property
    // must take NOTIFY changed, or the screen keeps showing the old value.
    static QStringList pageNames();
    static QStringList pageIcons();
    bool refreshing() const;
    static QString refreshTooltip();
    static QString automaticText();
    static QString automaticTooltip();
    bool automaticEnabled() const;

    bool connected() const;
    QString statusIcon() const;
    QString statusText() const;
    QString activeNodeName() const;
    QString exitAddress() const;
    QString liveLatencyText() const;
    static QString liveLatencyTooltip();
    QString liveRatesText() const;
    QString localProxyHint() const;
    QString localProxyAddress() const;
    QString copyTooltip() const;
    bool stopShown() const;
    QString stopText() const;

    bool tunOn() const;
    bool tunEnabled() const;
    QString tunTooltip() const;
    bool modeSelectorShown() const;
    bool modeSelectorEnabled() const;
    static QString modeHint();
    // Labels and values reach QML as separate lists, and both notify, unlike the CONSTANT routing
    // labels. The lists may therefore differ after a `changed`, so an index has a meaning only
    // against the lists read with it.
    QStringList modeLabels() const;
    QVariantList modeValues() const;
    int modeIndex() const;
    static QStringList routingLabels();
    int routingIndex() const;
    bool routingEnabled() const;
    static QString routingTooltip();

    QString confirmTitle() const;
    QString confirmText() const;
    QString confirmAccept() const;
    static QString cancelText();

private:
    // These two have no property and are not invokable, so QML cannot reach them; only code of
    // this class can build on them.
    bool reconnecting() const;
    bool automaticOwns() const;
};

} // namespace tavrin
