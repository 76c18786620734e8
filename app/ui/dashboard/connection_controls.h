#pragma once

#include <ui/shell/state_presenter.h>

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace tavrin {

// What the connection controls show, in the dashboard's controls row and on
// the settings page: the TUN switch, the proxy mode selector and the
// routing preset selector.
class ConnectionControls : public StatePresenter {
    Q_OBJECT
    QML_ELEMENT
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
public:
    using StatePresenter::StatePresenter;

    bool tunOn() const;
    bool tunEnabled() const;
    QString tunTooltip() const;
    // Absent in TUN mode, which has its own switch.
    bool modeSelectorShown() const;
    bool modeSelectorEnabled() const;
    static QString modeHint();
    QStringList modeLabels() const;
    // The offered modes besides TUN, as the enum's numbers.
    QVariantList modeValues() const;
    // -1 while no state is followed or the mode is not offered.
    int modeIndex() const;
    static QStringList routingLabels();
    int routingIndex() const;
    bool routingEnabled() const;
    static QString routingTooltip();
};

} // namespace tavrin
