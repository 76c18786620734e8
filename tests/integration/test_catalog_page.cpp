/*
 * Checks that CatalogPage remakes and announces only what a change touches, with a
 * MeasurementClient supplying five nodes and the state the page reads. A test alters that state
 * through VpnStateProbe, emits changed() by hand and then looks at three things: the rows'
 * contents, the count from _cardsMade() and the dataChanged signals a QSignalSpy caught. Counts
 * and spies are set up after the page has listed its nodes, so the first listing is not part of
 * what is measured.
 */
#include <measurement_client.h>
#include <test_ca.h>
#include <vpn_state_probe.h>

#include <ui/catalog/catalog_page.h>
#include <ui/theme/theme_palette.h>

#include <QSignalSpy>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

// The ids of the cards listed, in order.
QStringList listedIds(const CatalogPage &page)
{
    QStringList ids;
    // The cast is there only to call rows() on a const page; nothing is modified. Headings add no
    // id here, since just the cards of a row are read.
    for (const CatalogRow &row : const_cast<CatalogPage &>(page).rows()->rows()) {
        for (const QVariant &card : row.cards)
            ids.append(card.toMap().value(u"id"_s).toString());
    }
    return ids;
}

// The rows the model announced as changed.
QList<int> changedRows(const QSignalSpy &spy)
{
    QList<int> rows;
    // Argument 0 of dataChanged is the top left index, so a signal spanning several rows would add
    // only its first row.
    for (const auto &signal : spy)
        rows.append(signal.at(0).toModelIndex().row());
    return rows;
}

// Five nodes, one card a row below their continent's heading: node "n<k>"
// is on row k.
struct CatalogPageFixture {
    MeasurementClient client{5};
    CatalogPage page;

    // The page keeps using the client's state, so client is declared first and outlives it.
    CatalogPageFixture() { page.setState(&client.state()); }

    void connectTo(const QString &id, int latencyMs)
    {
        ConnectionState &connection = VpnStateProbe::connection(client.state());
        connection.setActiveNode(client.node(id));
        connection.setPhase(ConnectionPhase::connected);
        setLatency(latencyMs);
    }
    void setLatency(int latencyMs)
    {
        ConnectionState &connection = VpnStateProbe::connection(client.state());
        // The generation is read at the moment of the call, which ties the figures to the
        // connection as it stands now.
        connection.setStats(ConnectedXrayStats{latencyMs, 0.5, 2.5}, connection.connectionGeneration());
    }
};

} // namespace

class CatalogPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    // A connected client notifies every second; with thousands of nodes,
    // remaking every card each time dropped a frame every second.
    void aNotificationThatChangesNothingMakesNoCard()
    {
        CatalogPageFixture f;
        QCOMPARE(listedIds(f.page), QStringList({u"n1"_s, u"n2"_s, u"n3"_s, u"n4"_s, u"n5"_s}));
        const int made = f.page._cardsMade();
        QSignalSpy changes(f.page.rows(), &QAbstractItemModel::dataChanged);
        // Emitting the signal with no change behind it is the case under test; the clock still
        // moves, as it would between real notifications.
        for (int tick = 0; tick < 3; ++tick) {
            f.client.clock().advance(std::chrono::seconds(1));
            emit f.client.state().changed();
        }
        QCOMPARE(f.page._cardsMade(), made);
        QCOMPARE(changes.count(), 0);
    }

    void theConnectedNodesLiveFiguresRemakeOnlyItsCard()
    {
        CatalogPageFixture f;
        f.connectTo(u"n2"_s, 61);
        emit f.client.state().changed();
        QCOMPARE(f.page.rows()->rows().at(2).cards.first().toMap().value(u"latency"_s).toString(), u"实时 61 ms"_s);

        const int made = f.page._cardsMade();
        QSignalSpy changes(f.page.rows(), &QAbstractItemModel::dataChanged);
        f.setLatency(75);
        emit f.client.state().changed();
        // One card more, not five: n2 alone is remade, and row 2 alone is announced.
        QCOMPARE(f.page._cardsMade(), made + 1);
        QCOMPARE(changedRows(changes), QList<int>{2});
        QCOMPARE(f.page.rows()->rows().at(2).cards.first().toMap().value(u"latency"_s).toString(), u"实时 75 ms"_s);
    }

    void aTestResultChangesOnlyItsNodesRow()
    {
        CatalogPageFixture f;
        QSignalSpy changes(f.page.rows(), &QAbstractItemModel::dataChanged);
        VpnStateProbe::measurements(f.client.state())
            .recordMeasurement(u"n4"_s, NodeMeasurement{0, std::nullopt, 137, std::nullopt, std::nullopt},
                               f.client.clock().now());
        emit f.client.state().changed();
        QCOMPARE(changedRows(changes), QList<int>{4});
        QCOMPARE(f.page.rows()->rows().at(4).cards.first().toMap().value(u"latency"_s).toString(), u"137 ms"_s);
    }

    // The list is worked out once the user pauses; an emptied field shows
    // every node at once.
    void searchAppliesOnceTypingPauses()
    {
        CatalogPageFixture f;
        const QStringList all{u"n1"_s, u"n2"_s, u"n3"_s, u"n4"_s, u"n5"_s};
        f.page.setQuery(u"n"_s);
        f.page.setQuery(u"n3"_s);
        QCOMPARE(f.page.query(), u"n3"_s);
        // Neither "n" nor "n3" has been applied yet, although query() already answers the latest
        // text.
        QCOMPARE(listedIds(f.page), all);
        QTRY_COMPARE(listedIds(f.page), QStringList{u"n3"_s});
        // A lone space counts as an emptied field, so the full list is compared without waiting.
        f.page.setQuery(u" "_s);
        QCOMPARE(listedIds(f.page), all);
    }
};

QTEST_GUILESS_MAIN(CatalogPageTest)
#include "test_catalog_page.moc"
