/*
 * Turns the client state and the page's own filters into rows of ready-made cards. State
 * notifications and the setters all end in rebuild(), which compares fresh inputs with those last
 * shown and then remakes the whole list, replaces the connected node's card alone, or leaves the
 * rows as they are. What that comparison cannot see, such as the theme or the search text, has to
 * set m_stale through invalidate() before rebuild() runs. The rows, m_places and m_inputs belong
 * together: a full pass renews all three, and replacing a single card relies on them matching.
 */
#include "catalog_page.h"

#include "catalog_page_text.h"
#include "catalog_texts.h"
#include "node_card_text.h"
#include "node_plan_text.h"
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
    // A node that is still connecting is active but not yet connectedHere, since the phase has to
    // be connected as well. The two lookups give null for a node without an entry, which becomes
    // an empty optional below.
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
    // A country without a flag code gives an empty source rather than a path to an image that may
    // not exist.
    const auto code = _flagCode(country);
    return code ? QStringLiteral("qrc:/assets/flags/") + *code + QStringLiteral(".png") : QString();
}

} // namespace

// Long enough for the next key of someone typing, short enough to feel
// immediate once they stop.
constexpr auto queryPause = std::chrono::milliseconds(200);

CatalogPage::CatalogPage(QObject *parent, QTimeZone zone) : StatePresenter(parent), m_zone(std::move(zone))
{
    m_queryPause.setSingleShot(true);
    m_queryPause.setInterval(queryPause);
    connect(&m_queryPause, &QTimer::timeout, this, &CatalogPage::applyQuery);
    // The rebuild runs inside the emit, so a setter has to call invalidate() before emitting
    // inputChanged. The other way round, rebuild() would find the state's inputs unchanged and
    // keep the old list.
    connect(this, &CatalogPage::inputChanged, this, &CatalogPage::rebuild);
    connect(this, &CatalogPage::stateReplaced, this, &CatalogPage::invalidate);
}

void CatalogPage::stateUpdated()
{
    rebuild();
}

void CatalogPage::invalidate()
{
    m_stale = true;
}

void CatalogPage::setTheme(ThemePalette *theme)
{
    if (m_theme == theme)
        return;
    // The palette set before must no longer trigger rebuilds here. On the first call the handle is
    // still empty and the disconnect does nothing.
    disconnect(m_themeChanged);
    m_theme = theme;
    if (theme) {
        m_themeChanged = connect(theme, &ThemePalette::changed, this, [this] {
            invalidate();
            rebuild();
        });
    }
    // Cards and chips hold finished colours rather than tones, so another palette means making
    // them all again.
    invalidate();
    emit inputChanged();
}

void CatalogPage::setProvider(const QString &provider)
{
    if (m_provider == provider)
        return;
    m_provider = provider;
    invalidate();
    emit inputChanged();
}

void CatalogPage::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    // The property follows the field at once, while filtering reads m_appliedQuery, so the rebuild
    // from the emit below still uses the previous text. Each key restarts the timer: keys at 0,
    // 150 and 300 ms lead to one filtering at 500 ms.
    m_query = query;
    // Typing waits for a pause; emptying the field shows every node at once.
    if (nodeQueryKey(query).isEmpty())
        applyQuery();
    else
        m_queryPause.start();
    emit inputChanged();
}

void CatalogPage::applyQuery()
{
    // setQuery() also calls this directly when the field is emptied, and a pause may still be
    // running then. Typing a letter and deleting it within the pause comes back to the applied
    // text and costs no new list.
    m_queryPause.stop();
    if (m_appliedQuery == m_query)
        return;
    m_appliedQuery = m_query;
    invalidate();
    rebuild();
}

void CatalogPage::setFavoritesOnly(bool only)
{
    if (m_favoritesOnly == only)
        return;
    m_favoritesOnly = only;
    invalidate();
    emit inputChanged();
}

void CatalogPage::setWidth(double width)
{
    if (m_width == width)
        return;
    // columns() works from m_width, so the old count has to be taken before the new width is
    // stored. Resizing within one column count leaves the rows alone.
    const bool sameColumns = catalogGridColumns(width) == columns();
    m_width = width;
    if (sameColumns)
        return;
    invalidate();
    emit inputChanged();
}

double CatalogPage::cardHeight(double scaledSixteen)
{
    return nodeCardHeight(scaledSixteen);
}

void CatalogPage::rebuild()
{
    // Without a state there is nothing to list. m_stale stays set so that the next state gets a
    // full pass even if its inputs equal the ones remembered here.
    if (!state()) {
        m_rows.show({});
        m_places.clear();
        m_stale = true;
        emit changed();
        return;
    }
    CatalogPageInputs inputs = CatalogPageInputs::of(*state());
    const CatalogLiveFigures live = CatalogLiveFigures::of(*state());
    // A node's provider figures go stale by the clock alone, with no difference in the inputs. No
    // timer waits for that moment; the first rebuild at or after it notices.
    const bool quotaTurned = m_quotaTurnsAt && state()->clock().now() >= *m_quotaTurnsAt;
    if (m_stale || quotaTurned || !(inputs == m_inputs)) {
        m_inputs = std::move(inputs);
        // The full pass has already used these figures, so storing them spares the next rebuild a
        // needless card refresh.
        m_live = live;
        m_stale = false;
        showAll();
    } else if (!(live == m_live)) {
        // Live figures move often but concern one card. With no connected node they are only
        // remembered.
        m_live = live;
        if (m_inputs.connectedNode)
            refreshCard(*m_inputs.connectedNode);
    }
    // Sent even when the rows stayed as they were, because properties such as testAllText and
    // quotaBanner read the state directly and may have changed.
    emit changed();
}

void CatalogPage::showAll()
{
    const QList<NodeEntry> &source = m_inputs.nodes;
    // Must come first: it fills m_providers, which the next line checks the choice against.
    // m_provider itself is kept, so a provider missing from one catalog applies again once it
    // returns.
    keyNodes(source);
    m_effectiveProvider = effectiveProvider(m_provider, m_providers);

    // The provider is applied in a pass of its own, because the chips count these statuses before
    // the other filters. With 10 nodes, 4 of them from the chosen provider and 1 of those a
    // favourite, the chips count 4 even under favourites only. `listed` holds catalog indexes and
    // `statuses` runs parallel to it: for nodes 1 and 3, i = 1 reads statuses[1] but m_keys[3].
    QList<qsizetype> listed;
    QList<DirectTestStatus> statuses;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (m_effectiveProvider.isEmpty() || m_keys.at(i).provider == m_effectiveProvider) {
            listed.append(i);
            statuses.append(state()->nodeTestStatus(source.at(i)));
        }
    }
    m_listed = int(listed.size());

    QList<NodeEntry> shown;
    const QString wanted = nodeQueryKey(m_appliedQuery);
    const QDateTime now = state()->clock().now();
    // A moment left over from the last pass would already lie in the past and force a full pass on
    // every rebuild.
    m_quotaTurnsAt.reset();
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const NodeEntry &node = source.at(listed.at(i));
        if (!passesCatalogFilter(statuses.at(i), m_inputs.filter)
            || (m_favoritesOnly && !m_inputs.favorites.contains(node.id))
            || !matchesNodeQuery(m_keys.at(listed.at(i)), wanted))
            continue;
        shown.append(node);
        // Keeps the earliest turn among the shown nodes: turns at 12:30 and 12:10 leave 12:10. The
        // full pass made then looks for the next one. Nodes filtered out have no card to go stale
        // and are not asked.
        if (const auto turn = node.providerFreshnessTurnsAfter(now);
            turn && (!m_quotaTurnsAt || *turn < *m_quotaTurnsAt))
            m_quotaTurnsAt = turn;
    }

    m_chips.clear();
    for (const FilterChip &chip : filterChips(TestCounts::of(statuses)))
        m_chips.append(QVariantMap{{QStringLiteral("filter"), int(chip.filter)},
                                   {QStringLiteral("label"), chip.label},
                                   {QStringLiteral("color"), toneColor(int(chip.tone))},
                                   {QStringLiteral("selected"), chip.filter == m_inputs.filter}});

    const QList<CatalogRow> rows = catalogRows(_nodeGroups(shown), columns(),
                                               [this](const NodeEntry &node) { return card(node, m_inputs.activity); });
    m_rows.show(rows);
    // Has to see the same rows the model was given, as refreshCard() addresses the model by these
    // positions.
    placeCards(rows);
}

// The providers and search keys of a catalog are worked out once, when it
// arrives: they were most of the cost of every change of the page.
void CatalogPage::keyNodes(const QList<NodeEntry> &nodes)
{
    if (m_keyedNodes == nodes && m_keys.size() == nodes.size())
        return;
    m_keyedNodes = nodes;
    // Entry i of m_keys belongs to node i of the catalog; showAll() indexes both lists alike, so
    // no node may be skipped here.
    m_keys.clear();
    m_keys.reserve(nodes.size());
    for (const NodeEntry &node : nodes)
        m_keys.append(nodeListingKeys(node));
    // The qualifier is needed because the member providerChoices() hides the free function of that
    // name.
    m_providers = tavrin::providerChoices(m_keys);
}

void CatalogPage::placeCards(const QList<CatalogRow> &rows)
{
    // Grouping may put cards in another order than the catalog, so each card's id is read back
    // from its map and looked up here. The second card of row 2 showing catalog node 7 is stored
    // as {2, 1, 7}.
    QHash<QString, qsizetype> nodeIndex;
    for (qsizetype i = 0; i < m_inputs.nodes.size(); ++i)
        nodeIndex.insert(m_inputs.nodes.at(i).id, i);
    m_places.clear();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const QVariantList &cards = rows.at(row).cards;
        for (qsizetype column = 0; column < cards.size(); ++column) {
            const QString id = cards.at(column).toMap().value(QStringLiteral("id")).toString();
            m_places.insert(id, {row, column, nodeIndex.value(id)});
        }
    }
}

void CatalogPage::refreshCard(const QString &nodeId)
{
    // The connected node may be filtered out of the list, and then there is no card to replace.
    // The stored node index stays valid because m_inputs is replaced only right before showAll(),
    // which places the cards anew.
    const auto place = m_places.constFind(nodeId);
    if (place == m_places.cend())
        return;
    m_rows.replaceCard(place->row, place->column, card(m_inputs.nodes.at(place->node), m_inputs.activity));
}

QColor CatalogPage::toneColor(int tone) const
{
    // With no theme set yet the colour is invalid; setting one remakes the chips.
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

QVariantMap CatalogPage::card(const NodeEntry &node, const DashboardActivity &activity)
{
    ++m_cardsMade;
    // Gathered once per card, so its status line, colour and tooltip all speak of the same
    // moment's facts.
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
    // placeCards() reads "id" back from this map, so that key must stay. The connected node's card
    // remains tappable even when connecting to a node is not allowed.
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
    // Entry 0 of the choices is the one for all providers, which shifts the rest by one: with
    // providers A and B, B has index 2. A non-empty effective provider was found in m_providers,
    // so indexOf() does not miss.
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
    // The built-in catalog is asked about first, so its caption wins should both conditions hold.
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
    // Comes before the other conditions so that the button stays usable during a manual run, even
    // if the user has signed out or a connection is being made meanwhile.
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
    // m_listed counts the provider's nodes before the other filters: when 4 are listed and the
    // search hides them all, the text is chosen for 4 rather than 0.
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
