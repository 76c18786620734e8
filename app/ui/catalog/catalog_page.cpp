#include "catalog_page.h"

#include "catalog_listing.h"
#include "catalog_page_text.h"
#include "catalog_texts.h"
#include "node_card_text.h"
#include "node_plan_text.h"
#include "vps_provider.h"
#include <ui/dashboard/dashboard_activity_of.h>
#include <ui/shell/screen_layout.h>
#include <ui/text/country_name.h>
#include <ui/theme/theme_palette.h>

#include <app_state/vpn_state.h>
#include <model/account_quota.h>

namespace tavrin {

namespace {

NodeCardFacts cardFacts(const VpnState &state, const NodeEntry &node)
{
    const ConnectionState &connection = state.connection();
    const MeasurementState &measurements = state.measurements();
    const CatalogState &catalog = state.catalog();
    const QString *failure = measurements.measurementFailures().find(node.id);
    const NodeMeasurement *measurement = measurements.measurements().find(node.id);
    return NodeCardFacts{
        .connectedHere = connection.activeNode() && connection.activeNode()->id == node.id
            && connection.phase() == ConnectionPhase::connected,
        .queued = measurements.queuedTests().contains(node.id),
        .measuring = state.isMeasuringNode(node.id),
        .liveSpeedMbps = state.liveSpeedFor(node.id),
        .status = state.nodeTestStatus(node),
        .failureText = failure ? std::optional(*failure) : std::nullopt,
        .provisionalCatalog = catalog.usingBuiltInCatalog() || catalog.catalogFromSnapshot(),
        .measurement = measurement ? std::optional(*measurement) : std::nullopt,
        .lastMeasurementAt = state.lastMeasurementAt(node.id),
        .connectedLatencyMs = state.connectedLatencyMs(),
        .connectedDownloadMbps = currentConnectionStats(connection).downlinkMbps,
    };
}

QString flagSource(const QString &country)
{
    const auto code = _flagCode(country);
    return code ? QStringLiteral("qrc:/assets/flags/") + *code + QStringLiteral(".png") : QString();
}

} // namespace

CatalogPage::CatalogPage(QObject *parent, QTimeZone zone) : StatePresenter(parent), m_zone(std::move(zone))
{
    connect(this, &CatalogPage::inputChanged, this, &CatalogPage::rebuild);
}

void CatalogPage::stateUpdated()
{
    rebuild();
}

void CatalogPage::setTheme(ThemePalette *theme)
{
    if (m_theme == theme)
        return;
    disconnect(m_themeChanged);
    m_theme = theme;
    if (theme)
        m_themeChanged = connect(theme, &ThemePalette::changed, this, &CatalogPage::rebuild);
    emit inputChanged();
}

void CatalogPage::setProvider(const QString &provider)
{
    if (m_provider == provider)
        return;
    m_provider = provider;
    emit inputChanged();
}

void CatalogPage::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit inputChanged();
}

void CatalogPage::setFavoritesOnly(bool only)
{
    if (m_favoritesOnly == only)
        return;
    m_favoritesOnly = only;
    emit inputChanged();
}

void CatalogPage::setWidth(double width)
{
    if (m_width == width)
        return;
    const bool sameColumns = catalogGridColumns(width) == columns();
    m_width = width;
    if (!sameColumns)
        emit inputChanged();
}

double CatalogPage::cardHeight(double scaledSixteen)
{
    return nodeCardHeight(scaledSixteen);
}

void CatalogPage::rebuild()
{
    if (!state()) {
        m_rows.show({});
        emit changed();
        return;
    }
    const QList<NodeEntry> &source = state()->catalog().displayNodes();
    m_providers = tavrin::providerChoices(source);
    m_effectiveProvider = effectiveProvider(m_provider, m_providers);

    QList<NodeEntry> listed;
    QList<DirectTestStatus> statuses;
    for (const NodeEntry &node : source) {
        if (m_effectiveProvider.isEmpty() || vpsProvider(node) == m_effectiveProvider) {
            listed.append(node);
            statuses.append(state()->nodeTestStatus(node));
        }
    }
    m_listed = int(listed.size());

    QList<NodeEntry> shown;
    const CatalogFilter filter = state()->catalog().filter();
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const NodeEntry &node = listed.at(i);
        if (passesCatalogFilter(statuses.at(i), filter)
            && (!m_favoritesOnly || state()->catalog().favorites().contains(node.id))
            && matchesNodeQuery(node, m_query))
            shown.append(node);
    }

    m_chips.clear();
    for (const FilterChip &chip : filterChips(TestCounts::of(statuses)))
        m_chips.append(QVariantMap{{QStringLiteral("filter"), int(chip.filter)},
                                   {QStringLiteral("label"), chip.label},
                                   {QStringLiteral("color"), toneColor(int(chip.tone))},
                                   {QStringLiteral("selected"), chip.filter == filter}});

    const DashboardActivity activity = dashboardActivityOf(*state());
    m_rows.show(catalogRows(_nodeGroups(shown), columns(),
                            [this, &activity](const NodeEntry &node) { return card(node, activity); }));
    emit changed();
}

QColor CatalogPage::toneColor(int tone) const
{
    if (!m_theme)
        return {};
    switch (ChipTone(tone)) {
    case ChipTone::passed:
        return m_theme->passed();
    case ChipTone::error:
        return m_theme->error();
    case ChipTone::plain:
        break;
    }
    return m_theme->onSurface();
}

QVariantMap CatalogPage::card(const NodeEntry &node, const DashboardActivity &activity) const
{
    const NodeCardFacts facts = cardFacts(*state(), node);
    const CardText latency = nodeLatencyText(facts);
    const CardText speed = nodeSpeedText(facts);
    const bool favorite = state()->catalog().favorites().contains(node.id);
    QColor statusColor;
    if (m_theme) {
        switch (nodeStatusTone(facts)) {
        case CardTone::passed:
            statusColor = m_theme->passed();
            break;
        case CardTone::error:
            statusColor = m_theme->error();
            break;
        case CardTone::accent:
            statusColor = m_theme->primary();
            break;
        case CardTone::muted:
            statusColor = m_theme->mutedText();
            break;
        }
    }
    return QVariantMap{
        {QStringLiteral("id"), node.id},
        {QStringLiteral("name"), node.name},
        {QStringLiteral("countryName"), countryName(node.country)},
        {QStringLiteral("flag"), flagSource(node.country)},
        {QStringLiteral("status"), nodeStatusLine(node, facts)},
        {QStringLiteral("statusColor"), statusColor},
        {QStringLiteral("quota"), _nodeQuotaBalance(node, state()->clock().now())},
        {QStringLiteral("latency"), latency.text},
        {QStringLiteral("latencyTooltip"), latency.tooltip},
        {QStringLiteral("speed"), speed.text},
        {QStringLiteral("speedTooltip"), speed.tooltip},
        {QStringLiteral("tooltip"), nodeCardTooltip(node, facts, m_zone).join(u'\n')},
        {QStringLiteral("connectedHere"), facts.connectedHere},
        {QStringLiteral("tapEnabled"),
         facts.connectedHere || nodeCardConnectEnabled(activity, state()->canConnectNode(node))},
        {QStringLiteral("favorite"), favorite},
        {QStringLiteral("favoriteIcon"), favorite ? QStringLiteral("star") : QStringLiteral("star_border")},
        {QStringLiteral("favoriteTooltip"), favorite ? unfavoriteText() : favoriteText()},
        {QStringLiteral("canMeasure"), _canMeasureWindowsNode(activity, node)},
        {QStringLiteral("testTooltip"), nodeTestTooltip(node)},
    };
}

int CatalogPage::columns() const
{
    return catalogGridColumns(m_width);
}

QStringList CatalogPage::providerChoices() const
{
    return QStringList{allProvidersText()} + m_providers;
}

int CatalogPage::providerIndex() const
{
    return m_effectiveProvider.isEmpty() ? 0 : int(m_providers.indexOf(m_effectiveProvider)) + 1;
}

QString CatalogPage::searchHint()
{
    return nodeSearchHintText();
}

QString CatalogPage::heading()
{
    return catalogHeadingText();
}

QString CatalogPage::catalogCaption() const
{
    if (!state())
        return {};
    if (state()->catalog().usingBuiltInCatalog())
        return builtInCatalogCaptionText();
    if (state()->catalog().catalogFromSnapshot())
        return snapshotCatalogCaptionText();
    return {};
}

QString CatalogPage::favoritesText()
{
    return favoriteText();
}

QString CatalogPage::testAllText() const
{
    if (!state())
        return testAllButtonText(false, 0, 0);
    const MeasurementState &measurements = state()->measurements();
    return testAllButtonText(measurements.measuringManually(), measurements.manualTestTotal(),
                             measurements.queuedCount());
}

QString CatalogPage::testAllTooltip() const
{
    return measuringManually() ? QString() : testAllTooltipText();
}

bool CatalogPage::testAllEnabled() const
{
    if (!state())
        return false;
    if (measuringManually())
        return true;
    return state()->signedIn() && !state()->connecting() && !state()->catalog().nodes().isEmpty();
}

bool CatalogPage::measuringManually() const
{
    return state() && state()->measurements().measuringManually();
}

QString CatalogPage::quotaBanner() const
{
    return state() && accountQuotaUsedUp(state()->catalog().usage()) ? quotaUsedUpText() : QString();
}

QString CatalogPage::emptyText() const
{
    return m_rows.rowCount() > 0 ? QString() : emptyCatalogText(m_listed);
}

QString CatalogPage::quotaTooltip()
{
    return nodeQuotaTooltipText();
}

QString CatalogPage::menuText()
{
    return testNodeMenuText();
}

} // namespace tavrin
