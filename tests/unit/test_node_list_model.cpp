#include <app_state/session/node_list_model.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace tavrin;

namespace {

NodeEntry node(const QString &id, const QString &name = {})
{
    NodeEntry entry;
    entry.id = id;
    entry.name = name.isEmpty() ? id : name;
    return entry;
}

// "a b c" -> nodes a, b, c; "b=B" renames b.
QList<NodeEntry> nodes(const QString &layout)
{
    QList<NodeEntry> list;
    for (const QString &item : layout.split(u' ', Qt::SkipEmptyParts)) {
        const auto parts = item.split(u'=');
        list.append(node(parts[0], parts.value(1)));
    }
    return list;
}

QStringList ids(const NodeListModel &model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list.append(model.data(model.index(row), NodeListModel::nodeIdRole).toString());
    return list;
}

} // namespace

class NodeListModelTest : public QObject {
    Q_OBJECT

private slots:
    void changesOnlyTheRowsThatDiffer_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("favorite");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("updated");
        QTest::addColumn<bool>("reset");
        QTest::newRow("same catalog") << "a b c"
                                      << "a b c"
                                      << "" << 0 << 0 << 0 << false;
        QTest::newRow("one renamed") << "a b c"
                                     << "a b=B c"
                                     << "" << 0 << 0 << 1 << false;
        QTest::newRow("one favourite") << "a b c"
                                       << "a b c"
                                       << "c" << 0 << 0 << 1 << false;
        QTest::newRow("two arrive apart") << "a b c"
                                          << "x a b y c"
                                          << "" << 2 << 0 << 0 << false;
        QTest::newRow("a run arrives") << "a b"
                                       << "a x y z b"
                                       << "" << 1 << 0 << 0 << false;
        QTest::newRow("two leave apart") << "a b c d e"
                                         << "b d"
                                         << "" << 0 << 3 << 0 << false;
        QTest::newRow("leave and arrive") << "a b c"
                                          << "a c d"
                                          << "" << 1 << 1 << 0 << false;
        QTest::newRow("from empty") << ""
                                    << "a b c"
                                    << "" << 1 << 0 << 0 << false;
        QTest::newRow("to empty") << "a b c"
                                  << ""
                                  << "" << 0 << 1 << 0 << false;
        QTest::newRow("reordered") << "a b c"
                                   << "c a b"
                                   << "" << 0 << 0 << 0 << true;
        QTest::newRow("repeated id") << "a b"
                                     << "a a b"
                                     << "" << 0 << 0 << 0 << true;
    }

    void changesOnlyTheRowsThatDiffer()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, favorite);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, updated);
        QFETCH(bool, reset);
        NodeListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.show(nodes(before), {});
        QSignalSpy insertedRuns(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removedRuns(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy updatedRows(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        model.show(nodes(after), favorite.isEmpty() ? QSet<QString>{} : QSet<QString>{favorite});

        QCOMPARE(insertedRuns.count(), inserted);
        QCOMPARE(removedRuns.count(), removed);
        QCOMPARE(updatedRows.count(), updated);
        QCOMPARE(resets.count(), reset ? 1 : 0);
        QStringList expected;
        for (const NodeEntry &entry : nodes(after))
            expected.append(entry.id);
        QCOMPARE(ids(model), expected);
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            QCOMPARE(model.data(index, NodeListModel::nameRole).toString(), nodes(after)[row].name);
            QCOMPARE(model.data(index, NodeListModel::favoriteRole).toBool(), nodes(after)[row].id == favorite);
        }
    }
};

QTEST_GUILESS_MAIN(NodeListModelTest)
#include "test_node_list_model.moc"
