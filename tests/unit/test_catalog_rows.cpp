/*
 * Checks how node groups are flattened into the rows of the catalog list, and how the model goes
 * from one list of rows to the next. Cases write their groups as short layout strings, which
 * groups() parses and rows() passes to catalogRows(). The flattening cases compare the result as
 * text made by shape(). The update cases show two lists in turn on one model and count the signals
 * the second one causes, because a view depends on those signals as much as on the final rows.
 */
#include <ui/catalog/catalog_rows_model.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace tavrin;

namespace {

// "asia:a b=B c; europe:d" -> groups asia (a, b named B, c) and europe (d).
QList<NodeGroup> groups(const QString &layout)
{
    QList<NodeGroup> list;
    for (const QString &group : layout.split(u';', Qt::SkipEmptyParts)) {
        // The part before the colon is the group's key. value(1) gives an empty string when there
        // is no colon, and so a group without nodes.
        const auto parts = group.trimmed().split(u':');
        NodeGroup next{parts[0], {}};
        for (const QString &item : parts.value(1).split(u' ', Qt::SkipEmptyParts)) {
            const auto naming = item.split(u'=');
            NodeEntry node;
            node.id = naming[0];
            // Without an equals sign the name is the id. With one, a node can change its name and
            // keep its id, as b=B does.
            node.name = naming.value(1, naming[0]);
            next.nodes.append(node);
        }
        list.append(next);
    }
    return list;
}

// The card maker handed to catalogRows(). It holds only the id and the name, so a rename is the
// one way a card changes while its node stays.
QVariantMap nameCard(const NodeEntry &node)
{
    return {{QStringLiteral("id"), node.id}, {QStringLiteral("name"), node.name}};
}

QList<CatalogRow> rows(const QString &layout, int columns)
{
    return catalogRows(groups(layout), columns, nameCard);
}

// "asia(3 台) | a b | c" : a heading with its count, then each row's card ids.
QString shape(const QList<CatalogRow> &list)
{
    QStringList parts;
    for (const CatalogRow &row : list) {
        if (row.kind == CatalogRow::Kind::heading) {
            // The count is text that already carries its unit, as in 3 台.
            parts.append(row.key + u'(' + row.count + u')');
            continue;
        }
        QStringList ids;
        for (const QVariant &card : row.cards)
            ids.append(card.toMap().value(QStringLiteral("id")).toString());
        parts.append(ids.join(u' '));
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace

class CatalogRowsTest : public QObject {
    Q_OBJECT
private slots:
    void flattensGroupsIntoRows_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("expected");
        // Five cards in two columns need three rows, the last with one card. The next group starts
        // on a row of its own and does not fill the gap.
        QTest::newRow("rows fill up, the last one short")
            << "asia:a b c d e; europe:f" << 2 << "asia(5 台) | a b | c d | e | europe(1 台) | f";
        QTest::newRow("one row when the group fits") << "asia:a b c" << 6 << "asia(3 台) | a b c";
        QTest::newRow("one card a row") << "africa:a b" << 1 << "africa(2 台) | a | b";
        // Zero columns count as one, so a view that has no width yet still gets a valid list.
        QTest::newRow("no columns still shows every card") << "other:a b" << 0 << "other(2 台) | a | b";
        QTest::newRow("no nodes, no rows") << "" << 3 << "";
    }
    void flattensGroupsIntoRows()
    {
        QFETCH(QString, layout);
        QFETCH(int, columns);
        QFETCH(QString, expected);
        QCOMPARE(shape(rows(layout, columns)), expected);
    }

    void headingsNameTheirContinent()
    {
        const auto list = rows("europe:a", 2);
        // The heading is the text to display, while row keys go on using the group's own key.
        QCOMPARE(list.first().heading, QStringLiteral("欧洲"));
        QCOMPARE(list.last().key, QStringLiteral("europe/0"));
    }

    // Progress, results and the clock change what cards show but not the
    // rows: those must change in place, or the view would lose its scroll
    // position, an open menu and its focus several times a second.
    void updatesRowsInPlace_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QList<int>>("changedRows");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        // With two columns, the first layout gives row 0 the asia heading, 1 a b, 2 c, 3 the
        // europe heading and 4 d. The changed rows below are such indexes.
        QTest::newRow("nothing changed") << "asia:a b c; europe:d"
                                         << "asia:a b c; europe:d" << QList<int>{} << 0 << 0;
        QTest::newRow("a card's text") << "asia:a b c; europe:d"
                                       << "asia:a b=B c; europe:d" << QList<int>{1} << 0 << 0;
        // x fills the free place beside c in row 2, and the heading in row 0 changes too, since
        // its count goes from 3 to 4.
        QTest::newRow("a node joins a short row") << "asia:a b c; europe:d"
                                                  << "asia:a b c x; europe:d" << QList<int>{0, 2} << 0 << 0;
        // The row a b is full, so c gets a new row; of the old rows only the heading with its
        // count changes.
        QTest::newRow("a node needs a new row") << "asia:a b; europe:d"
                                                << "asia:a b c; europe:d" << QList<int>{0} << 1 << 0;
        // A heading and one row of cards are inserted. The oceania rows move down but count as
        // unchanged, so rows must be matched by identity and not by position.
        QTest::newRow("a continent arrives") << "asia:a b; oceania:d"
                                             << "asia:a b; europe:x; oceania:d" << QList<int>{} << 2 << 0;
        QTest::newRow("a continent goes") << "asia:a; europe:x; oceania:d"
                                          << "asia:a; oceania:d" << QList<int>{} << 0 << 2;
    }
    void updatesRowsInPlace()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QList<int>, changedRows);
        QFETCH(int, inserted);
        QFETCH(int, removed);

        CatalogRowsModel model;
        // Checks the model's own consistency at every change it announces, and fails the case if
        // an insertion or removal does not match the row count.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Shown before the spies exist, so that filling the empty model is not counted.
        model.show(rows(before, 2));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy insertions(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);

        const auto next = rows(after, 2);
        model.show(next);

        QCOMPARE(model.rows(), next);
        // A reset would also end with the right rows, but the view would lose its place.
        QCOMPARE(resets.count(), 0);
        QList<int> changed;
        // Takes the first row of each signal, so the expected list has one entry per signal, in
        // the order sent.
        for (const auto &signal : changes)
            changed.append(signal.at(0).toModelIndex().row());
        QCOMPARE(changed, changedRows);
        int insertedRows = 0;
        // The arguments are the parent, the first and the last row. Both ends are included, hence
        // the + 1: rows 2 to 3 are two rows. Summing lets the model announce them together or one
        // by one.
        for (const auto &signal : insertions)
            insertedRows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
        int removedRows = 0;
        for (const auto &signal : removals)
            removedRows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
        QCOMPARE(insertedRows, inserted);
        QCOMPARE(removedRows, removed);
    }
};

QTEST_GUILESS_MAIN(CatalogRowsTest)

#include "test_catalog_rows.moc"
