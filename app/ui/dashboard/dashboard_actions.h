#pragma once

#include <ui/shell/state_presenter.h>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace tavrin {

class VpnState;

// The dashboard's operations as the screens call them: each starts the
// client state's operation and leaves its outcome to the state, which shows
// a failure as its notice. Nodes are named by id and looked up when the
// call arrives, so a node that left the catalog in the meantime is left
// alone.
class DashboardActions : public StatePresenter {
    Q_OBJECT
    QML_ELEMENT
public:
    using StatePresenter::StatePresenter;

    Q_INVOKABLE void connectNode(const QString &nodeId);
    Q_INVOKABLE void connectAutomatically();
    Q_INVOKABLE void disconnect();
    Q_INVOKABLE void refresh();
    // Tests the node when it is still listed and may still be tested now.
    Q_INVOKABLE void measureNode(const QString &nodeId);
    Q_INVOKABLE void measureAllNodes();
    Q_INVOKABLE void stopMeasurements();
    // `mode` and `preset` are the enums' numbers; others are ignored.
    Q_INVOKABLE void setMode(int mode);
    Q_INVOKABLE void setWindowsTun(bool on);
    Q_INVOKABLE void setRoutingPreset(int preset);
    // `filter` is a chip's filter number; others are ignored.
    Q_INVOKABLE void setFilter(int filter);
    Q_INVOKABLE void toggleFavorite(const QString &nodeId);
};

} // namespace tavrin
