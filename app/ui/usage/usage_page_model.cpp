/*
 * Feeds the usage page as a flat list model that works out its figures from the followed state
 * whenever they are read; of the catalog it keeps only the row count. The state's notifications
 * lead to update(), which brings m_rows in line with the catalog and then emits changed for the
 * properties above the list. rowCount() and data() both go by m_rows, so views see the count move
 * only inside a model reset.
 */
#include "usage_page_model.h"

#include "usage_summary.h"
#include "usage_texts.h"
#include <ui/catalog/node_plan_text.h>
#include <ui/catalog/node_traffic_readings.h>
#include <ui/shell/state_follower.h>

#include <app_state/vpn_state.h>

namespace tavrin {

namespace {

const QList<NodeEntry> &noNodes()
{
    // Static because data() holds a reference to this list after the call returns.
    static const QList<NodeEntry> none;
    return none;
}

} // namespace

UsagePageModel::UsagePageModel(QObject *parent, QTimeZone zone) : QAbstractListModel(parent), m_zone(std::move(zone))
{
}

void UsagePageModel::setState(VpnState *state)
{
    // When followState() returns true, the rows are refreshed now instead of at the state's next
    // notification.
    if (followState(this, m_state, state, &UsagePageModel::update))
        update();
}

QString UsagePageModel::accountText() const
{
    return accountUsageText(m_state ? m_state->catalog().usage() : std::nullopt);
}

double UsagePageModel::accountBar() const
{
    // -1 lies outside the 0…1 of a real bar, so a missing bar differs from an empty one.
    return accountUsageBar(m_state ? m_state->catalog().usage() : std::nullopt).value_or(-1);
}

QString UsagePageModel::summary() const
{
    if (!m_state)
        return {};
    return verifiedRemainingSummary(m_state->catalog().nodes(), m_state->clock().now()).value_or(QString());
}

QString UsagePageModel::emptyText() const
{
    // Also shown without a state or for a catalog with no nodes, since both leave m_rows at 0.
    return m_rows == 0 ? noNodeCatalogText() : QString();
}

QString UsagePageModel::accountHeading()
{
    return accountUsageHeadingText();
}
QString UsagePageModel::nodeHeading()
{
    return nodeUsageHeadingText();
}
QString UsagePageModel::nodeCaption()
{
    return nodeUsageCaptionText();
}

int UsagePageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant UsagePageModel::data(const QModelIndex &index, int role) const
{
    const QList<NodeEntry> &nodes = m_state ? m_state->catalog().nodes() : noNodes();
    // The catalog can shrink before update() has run: with m_rows at 5 and 3 nodes left, row 4
    // gets an empty value instead of reading past the end.
    if (!index.isValid() || index.row() >= m_rows || index.row() >= nodes.size())
        return {};
    return rowValue(nodes.at(index.row()), role);
}

QVariant UsagePageModel::rowValue(const NodeEntry &node, int role) const
{
    // m_state is set here: without it data() sees the empty list and returns before calling this.
    const QDateTime now = m_state->clock().now();
    switch (role) {
    case NameRole:
        return node.name;
    case PlanRole:
        return nodePlanText(node, now);
    case BarRole:
        return nodePlanUsage(node, now).value_or(-1);
    case BarLabelRole:
        return nodeUsageBarText(node.name);
    case PreviousReadingRole:
        return previousProviderReading(node, now, m_zone).value_or(QString());
    case MeasuredMonthRole:
        return measuredMonthText(node).value_or(QString());
    case MeasuredTooltipRole:
        return measuredMonthTooltip(node, m_zone).value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> UsagePageModel::roleNames() const
{
    return {{NameRole, "name"},
            {PlanRole, "plan"},
            {BarRole, "bar"},
            {BarLabelRole, "barLabel"},
            {PreviousReadingRole, "previousReading"},
            {MeasuredMonthRole, "measuredMonth"},
            {MeasuredTooltipRole, "measuredTooltip"}};
}

// Same number of nodes: the rows are rewritten in place (the ticker and
// test progress notify often); otherwise the list starts over.
void UsagePageModel::update()
{
    const int count = m_state ? int(m_state->catalog().nodes().size()) : 0;
    if (count == m_rows) {
        // With no rows, index(count - 1) would ask for row -1, so there is nothing to announce.
        if (count > 0)
            emit dataChanged(index(0), index(count - 1));
    } else {
        beginResetModel();
        // The count must change between the two reset calls, which tell views to drop the indexes
        // they hold.
        m_rows = count;
        endResetModel();
    }
    emit changed();
}

} // namespace tavrin
