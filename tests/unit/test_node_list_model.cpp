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

// `count` nodes "n0 n1 ...", with every other one replaced by "m<i>" when
// `alternate` is set: a change in `count` separate places.
QString numbered(int count, bool alternate)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append((alternate && i % 2 == 1 ? u"m"_qs : u"n"_qs) + QString::number(i));
    return list.join(u' ');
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
        QTest::addColumn<int>("moved");
        QTest::addColumn<bool>("reset");
        QTest::newRow("same catalog") << "a b c"
                                      << "a b c"
                                      << "" << 0 << 0 << 0 << 0 << false;
        QTest::newRow("one renamed") << "a b c"
                                     << "a b=B c"
                                     << "" << 0 << 0 << 1 << 0 << false;
        QTest::newRow("one favourite") << "a b c"
                                       << "a b c"
                                       << "c" << 0 << 0 << 1 << 0 << false;
        QTest::newRow("two arrive apart") << "a b c"
                                          << "x a b y c"
                                          << "" << 2 << 0 << 0 << 0 << false;
        QTest::newRow("a run arrives") << "a b"
                                       << "a x y z b"
                                       << "" << 1 << 0 << 0 << 0 << false;
        QTest::newRow("two leave apart") << "a b c d e"
                                         << "b d"
                                         << "" << 0 << 3 << 0 << 0 << false;
        QTest::newRow("leave and arrive") << "a b c"
                                          << "a c d"
                                          << "" << 1 << 1 << 0 << 0 << false;
        QTest::newRow("from empty") << ""
                                    << "a b c"
                                    << "" << 1 << 0 << 0 << 0 << false;
        QTest::newRow("to empty") << "a b c"
                                  << ""
                                  << "" << 0 << 1 << 0 << 0 << false;
        QTest::newRow("one moved forward") << "a b c"
                                           << "c a b"
                                           << "" << 0 << 0 << 0 << 1 << false;
        QTest::newRow("a block moved back") << "a b c d e"
                                            << "c d e a b"
                                            << "" << 0 << 0 << 0 << 1 << false;
        QTest::newRow("moved, arrived, left and renamed") << "a b c d e f"
                                                          << "x e=E a b d y"
                                                          << "a" << 2 << 2 << 2 << 1 << false;
        QTest::newRow("reversed") << "a b c d"
                                  << "d c b a"
                                  << "" << 0 << 0 << 0 << 3 << false;
        QTest::newRow("every other node replaced")
            << numbered(100, false) << numbered(100, true) << "" << 0 << 0 << 0 << 0 << true;
        QTest::newRow("a few replaced apart")
            << numbered(10, false) << numbered(10, true) << "" << 5 << 5 << 0 << 0 << false;
        QTest::newRow("repeated id") << "a b"
                                     << "a a b"
                                     << "" << 0 << 0 << 0 << 0 << true;
    }

    void changesOnlyTheRowsThatDiffer()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, favorite);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, updated);
        QFETCH(int, moved);
        QFETCH(bool, reset);
        NodeListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.show(nodes(before), {});
        QSignalSpy insertedRuns(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removedRuns(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy updatedRows(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy movedRuns(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // A view's hold on a row follows that row through every block change.
        QList<QPersistentModelIndex> held;
        QStringList heldIds = ids(model);
        for (int row = 0; row < model.rowCount(); ++row)
            held.append(QPersistentModelIndex(model.index(row)));

        model.show(nodes(after), favorite.isEmpty() ? QSet<QString>{} : QSet<QString>{favorite});

        QCOMPARE(insertedRuns.count(), inserted);
        QCOMPARE(removedRuns.count(), removed);
        QCOMPARE(updatedRows.count(), updated);
        QCOMPARE(movedRuns.count(), moved);
        QCOMPARE(resets.count(), reset ? 1 : 0);
        QStringList expected;
        for (const NodeEntry &entry : nodes(after))
            expected.append(entry.id);
        QCOMPARE(ids(model), expected);
        for (qsizetype i = 0; i < held.size() && !reset; ++i) {
            QCOMPARE(held[i].isValid(), expected.contains(heldIds[i]));
            if (held[i].isValid())
                QCOMPARE(held[i].data(NodeListModel::nodeIdRole).toString(), heldIds[i]);
        }
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            QCOMPARE(model.data(index, NodeListModel::nameRole).toString(), nodes(after)[row].name);
            QCOMPARE(model.data(index, NodeListModel::favoriteRole).toBool(), nodes(after)[row].id == favorite);
        }
    }
};

QTEST_GUILESS_MAIN(NodeListModelTest)
#include "test_node_list_model.moc"
