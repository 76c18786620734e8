#include <model/node_recommendation.h>

#include <QTest>

#include <cmath>
#include <limits>

using namespace tavrin;

namespace {

const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

NodeEntry usable(QString id, QString tier = {})
{
    NodeEntry node;
    node.id = std::move(id);
    node.tier = std::move(tier);
    node.canConnect = true;
    return node;
}

// Provider figures of `remaining` out of 100 bytes, observed `observedSecsAgo`
// (negative: in the future).
NodeEntry withProvider(NodeEntry node, qint64 remaining, qint64 observedSecsAgo)
{
    node.providerCapacityBytes = 100;
    node.providerRemainingBytes = remaining;
    node.providerObservedAt = now.addSecs(-observedSecsAgo);
    return node;
}

NodeEntry withAccounts(NodeEntry node, qint64 accounts, qint64 observedSecsAgo)
{
    node.recentScoreActiveAccounts = accounts;
    node.recentScoreActiveAccountsObservedAt = now.addSecs(-observedSecsAgo);
    return node;
}

NodeEntry withMemory(NodeEntry node, double percent, qint64 observedSecsAgo = 10)
{
    node.memoryUsagePercent = percent;
    node.memoryUsageObservedAt = now.addSecs(-observedSecsAgo);
    return node;
}

NodeRecommendationSample sample(NodeEntry node, std::optional<double> latency, std::optional<double> speed = {})
{
    return {latency, std::move(node), false, speed};
}

// Each node's id, and its name after a slash when it has one.
QStringList ids(const QList<NodeEntry> &nodes)
{
    QStringList list;
    for (const auto &node : nodes)
        list.append(node.name.isEmpty() ? node.id : node.id + u'/' + node.name);
    return list;
}

} // namespace

class NodeRecommendationTest : public QObject {
    Q_OBJECT
private slots:
    void scoresFollowTheFiguresThatAreFresh_data();
    void scoresFollowTheFiguresThatAreFresh();
    void everyScoreStaysWithinZeroToHundred();
    void rankingOrdersByScoreThenTierThenId_data();
    void rankingOrdersByScoreThenTierThenId();
};

void NodeRecommendationTest::scoresFollowTheFiguresThatAreFresh_data()
{
    QTest::addColumn<NodeRecommendationSample>("input");
    QTest::addColumn<double>("score");
    const NodeEntry bare = usable(QStringLiteral("n"));
    // Without health figures the balance and memory count half: 15 + 10.
    QTest::newRow("latency 160 ms earns half the latency points") << sample(bare, 160) << 45.0;
    QTest::newRow("latency 40 ms without figures or speed") << sample(bare, 40) << 57.0;
    QTest::newRow("no latency earns no latency points") << sample(bare, std::nullopt) << 25.0;
    QTest::newRow("a zero latency counts as none") << sample(bare, 0) << 25.0;
    QTest::newRow("a negative latency counts as none") << sample(bare, -20) << 25.0;
    QTest::newRow("speed at the half-value earns half the speed points") << sample(bare, 40, 15) << 62.0;
    QTest::newRow("one account seen 100 s ago costs 8") << sample(withAccounts(bare, 1, 100), 40) << 49.0;
    QTest::newRow("one account seen 130 s ago costs nothing") << sample(withAccounts(bare, 1, 130), 40) << 57.0;
    QTest::newRow("three accounts cost 12") << sample(withAccounts(bare, 3, 0), 40) << 45.0;
    QTest::newRow("twelve accounts cost the cap of 20") << sample(withAccounts(bare, 12, 0), 40) << 37.0;
    QTest::newRow("accounts seen in the future cost nothing") << sample(withAccounts(bare, 5, -10), 40) << 57.0;
    QTest::newRow("provider figures 2 minutes ahead count") << sample(withProvider(bare, 100, -120), 40) << 72.0;
    QTest::newRow("provider figures 10 minutes ahead do not") << sample(withProvider(bare, 100, -600), 40) << 57.0;
    QTest::newRow("provider figures a day old count") << sample(withProvider(bare, 25, 86400), 40) << 49.5;
    QTest::newRow("provider figures older than a day do not") << sample(withProvider(bare, 25, 86401), 40) << 57.0;
    NodeEntry reset = withProvider(bare, 100, 60);
    reset.providerResetAt = now.addSecs(-1);
    QTest::newRow("a reset time in the past voids the provider figures") << sample(reset, 40) << 57.0;
    reset.providerResetAt = now.addSecs(3600);
    QTest::newRow("a reset time ahead keeps them") << sample(reset, 40) << 72.0;
    QTest::newRow("memory of 120 % counts as unknown") << sample(withMemory(bare, 120), 40) << 57.0;
    QTest::newRow("free memory earns all the memory points") << sample(withMemory(bare, 0), 40) << 67.0;
    QTest::newRow("memory seen 3 minutes ago counts as unknown") << sample(withMemory(bare, 0, 180), 40) << 57.0;
    QTest::newRow("a score below zero is reported as zero")
        << sample(withAccounts(withMemory(withProvider(bare, 0, 60), 100), 12, 0), std::nullopt) << 0.0;
}

void NodeRecommendationTest::scoresFollowTheFiguresThatAreFresh()
{
    QFETCH(NodeRecommendationSample, input);
    QFETCH(double, score);
    QCOMPARE(scoreNodeRecommendation(input, now), score);
}

void NodeRecommendationTest::everyScoreStaysWithinZeroToHundred()
{
    const QList<std::optional<double>> numbers{std::nullopt, 0.0,   -1.0,  notANumber, infinity,
                                               -infinity,    1e-12, 160.0, 1e300};
    const QList<std::optional<qint64>> counts{
        std::nullopt, 0, -5, 1, 100, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    for (const auto &latency : numbers)
        for (const auto &speed : numbers)
            for (const auto &memory : numbers)
                for (const auto &count : counts) {
                    NodeEntry node = usable(QStringLiteral("n"));
                    node.memoryUsagePercent = memory;
                    node.memoryUsageObservedAt = now;
                    node.providerCapacityBytes = count;
                    node.providerRemainingBytes = count ? std::optional<qint64>(*count / 2 - 3) : std::nullopt;
                    node.providerObservedAt = now;
                    node.recentScoreActiveAccounts = count;
                    node.recentScoreActiveAccountsObservedAt = now;
                    const double score = scoreNodeRecommendation(sample(node, latency, speed), now);
                    if (!(score >= 0 && score <= 100))
                        QFAIL(qPrintable(QStringLiteral("score %1 out of range").arg(score)));
                }
}

void NodeRecommendationTest::rankingOrdersByScoreThenTierThenId_data()
{
    QTest::addColumn<QList<NodeRecommendationSample>>("samples");
    QTest::addColumn<QStringList>("order");
    const auto primary = [](QString id) { return usable(std::move(id), QStringLiteral("primary")); };
    QTest::newRow("lower latency first") << QList{sample(usable("slow"), 300), sample(usable("fast"), 50),
                                                  sample(usable("none"), std::nullopt)}
                                         << QStringList{"fast", "slow", "none"};
    QTest::newRow("equal scores put the primary tier first whatever its id")
        << QList{sample(usable("a"), 80), sample(primary("z"), 80)} << QStringList{"z", "a"};
    QTest::newRow("equal scores and tiers put the smaller id first")
        << QList{sample(primary("b"), 80), sample(primary("a"), 80), sample(usable("d"), 80), sample(usable("c"), 80)}
        << QStringList{"a", "b", "c", "d"};
    // In UTF-16 a surrogate (U+D83D...) sorts before U+FF21, unlike code points.
    QTest::newRow("ids compare by UTF-16 code units")
        << QList{sample(usable(QStringLiteral("\uFF21")), 80), sample(usable(QStringLiteral("\U0001F600")), 80),
                 sample(usable("a"), 80)}
        << QStringList{"a", QStringLiteral("\U0001F600"), QStringLiteral("\uFF21")};
    NodeEntry first = usable("same"), second = usable("same");
    first.name = "first";
    second.name = "second";
    QTest::newRow("full ties keep the input order")
        << QList{sample(first, 80), sample(second, 80)} << QStringList{"same/first", "same/second"};
    NodeEntry unusable = usable("unusable");
    unusable.canConnect = false;
    NodeEntry testable = unusable;
    testable.id = "testable";
    testable.canTestDirect = true;
    NodeRecommendationSample failed = sample(usable("failed"), 10);
    failed.recentFailure = true;
    QTest::newRow("unusable and recently failed nodes are left out")
        << QList{sample(unusable, 10), failed, sample(testable, 500)} << QStringList{"testable"};
    QTest::newRow("nothing left gives an empty ranking") << QList{failed} << QStringList{};
}

void NodeRecommendationTest::rankingOrdersByScoreThenTierThenId()
{
    QFETCH(QList<NodeRecommendationSample>, samples);
    QFETCH(QStringList, order);
    QCOMPARE(ids(rankAutomaticNodes(samples, now)), order);
}

QTEST_GUILESS_MAIN(NodeRecommendationTest)
#include "test_node_recommendation.moc"
