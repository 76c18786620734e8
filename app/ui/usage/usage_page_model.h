#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

class VpnState;
struct NodeEntry;

// The usage page: the account's figures above, and one row per catalog node
// (never the built-in catalog) with its plan, bar, previous provider reading
// and measured month. Rows are rewritten in place on every notification of
// the state, so the list keeps its scroll position.
class UsagePageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tavrin::VpnState *state READ state WRITE setState NOTIFY changed)
    Q_PROPERTY(QString accountText READ accountText NOTIFY changed)
    // The account's bar, or -1 without a quota above 0.
    Q_PROPERTY(double accountBar READ accountBar NOTIFY changed)
    // "已核实套餐剩余 …", or empty when no row states a verified figure.
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString accountHeading READ accountHeading CONSTANT)
    Q_PROPERTY(QString nodeHeading READ nodeHeading CONSTANT)
    Q_PROPERTY(QString nodeCaption READ nodeCaption CONSTANT)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        PlanRole,
        BarRole, // the share used, or -1 without verified figures
        BarLabelRole,
        PreviousReadingRole,
        MeasuredMonthRole,
        MeasuredTooltipRole,
    };

    explicit UsagePageModel(QObject *parent = nullptr, QTimeZone zone = QTimeZone::systemTimeZone());

    VpnState *state() const { return m_state; }
    void setState(VpnState *state);
    QString accountText() const;
    double accountBar() const;
    QString summary() const;
    // "尚未取得节点目录" while the session has no catalog; empty otherwise.
    QString emptyText() const;
    static QString accountHeading();
    static QString nodeHeading();
    static QString nodeCaption();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void changed();

private:
    void update();
    QVariant rowValue(const NodeEntry &node, int role) const;

    QTimeZone m_zone;
    QPointer<VpnState> m_state;
    int m_rows = 0;
};

} // namespace tavrin
