#pragma once

#include "catalog_listing.h"
#include "catalog_page_inputs.h"
#include "catalog_rows_model.h"
#include <ui/dashboard/dashboard_controls.h>
#include <ui/shell/state_presenter.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

class ThemePalette;
class VpnState;

// The catalog page: the dashboard's filters (provider, search text,
// favourites) applied to the client state, what the page shows above the
// nodes, and the nodes as rows of cards for one virtualised list. The list
// is worked out again when the catalog, a filter, the theme, a test result
// or the connection changed, or a node's provider figures went stale; the
// live figures of the connection change only the connected node's card,
// and a notification that changed nothing does no work per node. The
// search text applies once the user pauses typing. The rows change in
// place.
class CatalogPage : public StatePresenter {
    Q_OBJECT
    Q_MOC_INCLUDE("ui/theme/theme_palette.h")
    QML_ELEMENT
    Q_PROPERTY(tavrin::ThemePalette *theme READ theme WRITE setTheme NOTIFY inputChanged)
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY inputChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY inputChanged)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnly WRITE setFavoritesOnly NOTIFY inputChanged)
    // The width the grid has, which sets the cards per row.
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY inputChanged)

    Q_PROPERTY(tavrin::CatalogRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(int columns READ columns NOTIFY changed)
    Q_PROPERTY(QStringList providerChoices READ providerChoices NOTIFY changed)
    Q_PROPERTY(int providerIndex READ providerIndex NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString catalogCaption READ catalogCaption NOTIFY changed)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString favoritesText READ favoritesText CONSTANT)
    Q_PROPERTY(QString testAllText READ testAllText NOTIFY changed)
    Q_PROPERTY(QString testAllTooltip READ testAllTooltip NOTIFY changed)
    Q_PROPERTY(bool testAllEnabled READ testAllEnabled NOTIFY changed)
    Q_PROPERTY(bool measuringManually READ measuringManually NOTIFY changed)
    Q_PROPERTY(QString quotaBanner READ quotaBanner NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString quotaTooltip READ quotaTooltip CONSTANT)
    Q_PROPERTY(QString menuText READ menuText CONSTANT)
public:
    // `zone` is the one the cards' tooltips give times in.
    explicit CatalogPage(QObject *parent = nullptr, QTimeZone zone = QTimeZone::systemTimeZone());

    ThemePalette *theme() const { return m_theme; }
    void setTheme(ThemePalette *theme);
    QString provider() const { return m_provider; }
    void setProvider(const QString &provider);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    bool favoritesOnly() const { return m_favoritesOnly; }
    void setFavoritesOnly(bool only);
    double width() const { return m_width; }
    void setWidth(double width);

    // A card's height when 16-pixel text is drawn `scaledSixteen` pixels tall.
    Q_INVOKABLE static double cardHeight(double scaledSixteen);

    CatalogRowsModel *rows() { return &m_rows; }
    int columns() const;
    QStringList providerChoices() const;
    int providerIndex() const;
    static QString searchHint();
    static QString heading();
    QString catalogCaption() const;
    QVariantList chips() const { return m_chips; }
    static QString favoritesText();
    QString testAllText() const;
    QString testAllTooltip() const;
    bool testAllEnabled() const;
    bool measuringManually() const;
    QString quotaBanner() const;
    QString emptyText() const;
    static QString quotaTooltip();
    static QString menuText();

    // How many cards were made so far, for the tests of what a change costs.
    int _cardsMade() const { return m_cardsMade; }

signals:
    void inputChanged();

private:
    // Where a node's card is in the rows.
    struct CardPlace {
        qsizetype row = 0;
        qsizetype column = 0;
        qsizetype node = 0; // in the catalog shown
    };

    void stateUpdated() override;
    void invalidate();
    void applyQuery();
    void rebuild();
    void showAll();
    void keyNodes(const QList<NodeEntry> &nodes);
    void placeCards(const QList<CatalogRow> &rows);
    void refreshCard(const QString &nodeId);
    QVariantMap card(const NodeEntry &node, const DashboardActivity &activity);
    QColor toneColor(int tone) const;

    QPointer<ThemePalette> m_theme;
    QMetaObject::Connection m_themeChanged;
    QString m_provider;
    QString m_query;
    QString m_appliedQuery;
    QTimer m_queryPause;
    bool m_favoritesOnly = false;
    double m_width = 0;

    bool m_stale = true;
    CatalogPageInputs m_inputs;
    CatalogLiveFigures m_live;
    std::optional<QDateTime> m_quotaTurnsAt;
    QList<NodeEntry> m_keyedNodes;
    QList<NodeListingKeys> m_keys;
    QHash<QString, CardPlace> m_places;
    int m_cardsMade = 0;

    QStringList m_providers;
    QString m_effectiveProvider;
    int m_listed = 0;
    QTimeZone m_zone;
    QVariantList m_chips;
    CatalogRowsModel m_rows;
};

} // namespace tavrin
