/*
 * Checks the texts and bar fractions shown for a node's provider plan, its measured month, the
 * total over several nodes and the account's own quota. The functions under test take their inputs
 * as arguments, including the current time and zone where these matter, so a fixed instant makes
 * each expected text exact. The helpers build a plausible plan, and each row spoils one aspect of
 * it: age, status, reset time or a missing figure. The same rule of which figures count runs
 * through the plan texts, the previous reading and the total.
 */
#include <ui/catalog/node_plan_text.h>
#include <ui/catalog/node_traffic_readings.h>
#include <ui/usage/usage_summary.h>

#include <QTest>

// Lets the optional types travel through QVariant, which is how the rows hand values to QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<double>)

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// A fixed instant in UTC stands in for the clock, so the age of an observation does not depend on
// when the tests run.
const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
constexpr qint64 gb = 1'000'000'000;
// 2^30 bytes, about 7.4 % more than the decimal unit. The two must not be mixed within one plan.
constexpr qint64 gib = qint64(1) << 30;

// A plan of 100 GB with 40 GB used and 60 GB left, observed `hoursAgo`.
NodeEntry plan(QString status = {}, qint64 hoursAgo = 1, bool binary = false)
{
    // All three figures use the same unit, so the plan reads 100, 40 and 60 in either system.
    const qint64 unit = binary ? gib : gb;
    NodeEntry node;
    node.id = u"n"_s;
    node.name = u"东京"_s;
    node.providerCapacityBytes = 100 * unit;
    node.providerRemainingBytes = 60 * unit;
    node.providerUsedBytes = 40 * unit;
    node.providerObservedAt = now.addSecs(-hoursAgo * 3600);
    node.providerUsageStatus = std::move(status);
    node.providerCapacityUnit = binary ? u"binary"_s : u"decimal"_s;
    return node;
}

// Takes the node by value and clears the chosen field in that copy, so a named plan passed in
// stays whole.
NodeEntry without(NodeEntry node, std::optional<qint64> NodeEntry::*field)
{
    node.*field = std::nullopt;
    return node;
}

} // namespace

class UsageTextsTest : public QObject {
    Q_OBJECT
private slots:
    void planTextsStateOnlyFiguresThatCount_data();
    void planTextsStateOnlyFiguresThatCount();
    void previousReadingAppearsWhenTheFiguresNoLongerCount_data();
    void previousReadingAppearsWhenTheFiguresNoLongerCount();
    void measuredMonthAddsBothDirectionsAndMarksAStaleSample();
    void summaryCountsTheNodesWhoseRowsStateARemainder();
    void summaryIsAbsentWhenNoRowStatesARemainder();
    void accountCardReadsTheQuota_data();
    void accountCardReadsTheQuota();
};

void UsageTextsTest::planTextsStateOnlyFiguresThatCount_data()
{
    QTest::addColumn<NodeEntry>("node");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<std::optional<double>>("bar");
    // Figures that no longer count are withheld, but the size of the plan is still stated.
    const QString pending = u"套餐 100 GB · 余量待核"_s;
    const std::optional<double> noBar;
    // The bar shows the used share: 40 / 100 = 0.4.
    QTest::newRow("fresh and current") << plan() << u"剩余 60.00 GB"_s << u"剩 60.00 GB · 40.00 GB / 100 GB"_s
                                       << std::optional(0.4);
    QTest::newRow("status current") << plan(u"current"_s) << u"剩余 60.00 GB"_s << u"剩 60.00 GB · 40.00 GB / 100 GB"_s
                                    << std::optional(0.4);
    // Binary plans are divided by 2^30 yet labelled GB, so the text matches the decimal plan
    // exactly.
    QTest::newRow("binary units") << plan({}, 1, true) << u"剩余 60.00 GB"_s << u"剩 60.00 GB · 40.00 GB / 100 GB"_s
                                  << std::optional(0.4);
    // An observation one hour old counts and one of 25 hours does not, even with no status to say
    // so.
    QTest::newRow("observed 25 hours ago") << plan({}, 25) << pending << pending << noBar;
    QTest::newRow("stale") << plan(u"stale"_s) << pending << pending << noBar;
    QTest::newRow("reset passed") << plan(u"reset_passed"_s) << pending << pending << noBar;
    NodeEntry reset = plan();
    // One minute in the past: the figures belong to the period before the reset, although they
    // were observed within the hour.
    reset.providerResetAt = now.addSecs(-60);
    QTest::newRow("after the reset time") << reset << pending << pending << noBar;
    // The balance needs the remaining figure alone; the plan text and the bar also need the used
    // one.
    QTest::newRow("no used figure") << without(plan(), &NodeEntry::providerUsedBytes) << u"剩余 60.00 GB"_s << pending
                                    << noBar;
    // The remainder is not worked out as 100 - 40; without the provider's own figure it stays
    // unverified.
    QTest::newRow("no remaining figure") << without(plan(), &NodeEntry::providerRemainingBytes) << pending << pending
                                         << noBar;
    // A missing capacity hides the plan and the bar, but the remaining figure can still be stated.
    QTest::newRow("no plan") << without(plan(), &NodeEntry::providerCapacityBytes) << u"剩余 60.00 GB"_s
                             << u"等待本期账单"_s << noBar;
    QTest::newRow("nothing known") << NodeEntry() << u"剩余流量待核"_s << u"等待本期账单"_s << noBar;
    NodeEntry overdrawn = plan();
    // 150 / 100 would be 1.5, so the bar stops at 1.0 while the text keeps the true figure.
    overdrawn.providerUsedBytes = 150 * gb;
    overdrawn.providerRemainingBytes = 0;
    QTest::newRow("an overdrawn plan fills the bar")
        << overdrawn << u"剩余 0.00 GB"_s << u"剩 0.00 GB · 150.00 GB / 100 GB"_s << std::optional(1.0);
    NodeEntry empty = plan();
    // Zero is a known capacity, so the text states it, but a share of zero cannot be computed and
    // the bar is left out.
    empty.providerCapacityBytes = 0;
    QTest::newRow("an empty plan has no bar")
        << empty << u"剩余 60.00 GB"_s << u"剩 60.00 GB · 40.00 GB / 0 GB"_s << noBar;
}

void UsageTextsTest::planTextsStateOnlyFiguresThatCount()
{
    QFETCH(NodeEntry, node);
    QFETCH(QString, balance);
    QCOMPARE(_nodeQuotaBalance(node, now), balance);
    QFETCH(QString, plan);
    QCOMPARE(nodePlanText(node, now), plan);
    QFETCH(std::optional<double>, bar);
    QCOMPARE(nodePlanUsage(node, now), bar);
}

void UsageTextsTest::previousReadingAppearsWhenTheFiguresNoLongerCount_data()
{
    QTest::addColumn<NodeEntry>("node");
    QTest::addColumn<std::optional<QString>>("reading");
    const QTimeZone zone(8 * 3600);
    const std::optional<QString> none;
    QTest::newRow("fresh figures need no reading") << plan() << none;
    // The reading replaces figures that have been withheld, so a plan that still counts has none.
    QTest::newRow("observed 25 hours ago")
        << plan({}, 25) << std::optional(u"上次服务商面板已用 40.00 GB · 2026-05-31 19:00:00"_s);
    // Times are shown in the given zone, eight hours ahead of UTC: observed at 11:00 UTC, it reads
    // 19:00. The 25-hour row gives the same hour on the day before.
    QTest::newRow("stale, binary") << plan(u"stale"_s, 1, true)
                                   << std::optional(u"上次服务商面板已用 40.00 GB · 2026-06-01 19:00:00"_s);
    NodeEntry small = plan(u"reset_passed"_s);
    // 3,455,000 bytes are 3.455 MB, shown as 3.46; in GB the figure would round to 0.00.
    small.providerUsedBytes = 3'455'000;
    QTest::newRow("below a GB reads in MB")
        << small << std::optional(u"上次服务商面板已用 3.46 MB · 2026-06-01 19:00:00"_s);
    QTest::newRow("no used figure") << without(plan(u"stale"_s), &NodeEntry::providerUsedBytes) << none;
    // Without an observation time there is nothing to date the reading by, so it is dropped
    // although the used figure is known.
    NodeEntry unobserved = plan(u"stale"_s);
    unobserved.providerObservedAt.reset();
    QTest::newRow("no observation time") << unobserved << none;
}

void UsageTextsTest::previousReadingAppearsWhenTheFiguresNoLongerCount()
{
    QFETCH(NodeEntry, node);
    QFETCH(std::optional<QString>, reading);
    QCOMPARE(previousProviderReading(node, now, QTimeZone(8 * 3600)), reading);
}

void UsageTextsTest::measuredMonthAddsBothDirectionsAndMarksAStaleSample()
{
    NodeEntry node = plan();
    const QTimeZone utc = QTimeZone::utc();
    // A node without a measurement has neither text nor tooltip; its provider figures do not stand
    // in for one.
    QCOMPARE(measuredMonthText(node), std::nullopt);
    QCOMPARE(measuredMonthTooltip(node, utc), std::nullopt);
    // Download comes first, then upload. The sum is 1.505 GB, shown as 1.51, and the upload of
    // 0.005 GB reads as <0.01 rather than as zero.
    node.serverMonthTraffic = ServerMonthTraffic{1'500'000'000, 5'000'000, now, false};
    QCOMPARE(measuredMonthText(node), u"本月实测 1.51 GB · 下行 1.50 GB · 上行 <0.01 GB"_s);
    QCOMPARE(measuredMonthTooltip(node, utc), u"网卡采样 2026-06-01 12:00:00"_s);
    // A stale sample keeps its figures and gains a closing remark, whereas stale provider figures
    // are withheld.
    node.serverMonthTraffic->stale = true;
    QCOMPARE(measuredMonthText(node), u"本月实测 1.51 GB · 下行 1.50 GB · 上行 <0.01 GB · 上次采样"_s);
}

void UsageTextsTest::summaryCountsTheNodesWhoseRowsStateARemainder()
{
    // The stale and reset-passed nodes still carry a remaining figure, but
    // their rows call it unverified: the sum must not state it either.
    const QList<NodeEntry> nodes{plan(),       plan(u"stale"_s), plan(u"current"_s), plan(u"reset_passed"_s),
                                 plan({}, 25), NodeEntry()};
    // Two of the six count, the fresh plan and the one marked current: 60 + 60 = 120. The second
    // number is the length of the whole list, including the node with no figures.
    QCOMPARE(verifiedRemainingSummary(nodes, now), u"已核实套餐剩余 120.00 GB · 2/6 台"_s);
    // Plans that are all binary are summed and divided by 2^30. In the mixed pair below, 60 * 2^30
    // bytes are 64.42 GB in decimal units, and the other 60 GB make it 124.42.
    QCOMPARE(verifiedRemainingSummary({plan({}, 1, true), plan({}, 2, true)}, now),
             u"已核实套餐剩余 120.00 GB · 2/2 台"_s);
    // One decimal plan among binary ones: the sum is read in decimal units.
    QCOMPARE(verifiedRemainingSummary({plan({}, 1, true), plan()}, now), u"已核实套餐剩余 124.42 GB · 2/2 台"_s);
}

void UsageTextsTest::summaryIsAbsentWhenNoRowStatesARemainder()
{
    QCOMPARE(verifiedRemainingSummary({}, now), std::nullopt);
    // Both nodes carry a remaining figure, but neither counts. The summary is then absent, since a
    // total of zero would read as nothing left.
    QCOMPARE(verifiedRemainingSummary({plan(u"stale"_s), plan({}, 25)}, now), std::nullopt);
}

void UsageTextsTest::accountCardReadsTheQuota_data()
{
    QTest::addColumn<std::optional<Usage>>("usage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("bar");
    const qint64 gibibyte = gib;
    QTest::newRow("no usage yet") << std::optional<Usage>() << u"尚未取得账号用量"_s << std::optional<double>();
    // A missing quota means unknown and a quota of 0 means no limit; the next row differs in just
    // that. Neither gives a bar. 1023 bytes is the last count shown in plain bytes, as 1024
    // becomes 1.00 KiB.
    QTest::newRow("unknown quota") << std::optional(Usage{1023, std::nullopt}) << u"已用 1023 B / 额度未知"_s
                                   << std::optional<double>();
    QTest::newRow("no limit") << std::optional(Usage{1024, 0}) << u"已用 1.00 KiB / 不限额"_s
                              << std::optional<double>();
    // A quarter of the quota: 256 MiB of 1 GiB gives 0.25. The account is labelled in binary
    // units, unlike the provider plans.
    QTest::newRow("a quota") << std::optional(Usage{gibibyte / 4, gibibyte}) << u"已用 256.00 MiB / 1.00 GiB"_s
                             << std::optional(0.25);
    // Three times the quota still fills the bar no further than 1.0, while the text shows the full
    // amount.
    QTest::newRow("over the quota") << std::optional(Usage{3 * gibibyte, gibibyte}) << u"已用 3.00 GiB / 1.00 GiB"_s
                                    << std::optional(1.0);
}

void UsageTextsTest::accountCardReadsTheQuota()
{
    QFETCH(std::optional<Usage>, usage);
    QFETCH(QString, text);
    QCOMPARE(accountUsageText(usage), text);
    QFETCH(std::optional<double>, bar);
    QCOMPARE(accountUsageBar(usage), bar);
}

QTEST_GUILESS_MAIN(UsageTextsTest)
#include "test_usage_texts.moc"
