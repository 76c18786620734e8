/*
 * Checks the Chinese wording, tones, enabled states and layout figures of the catalog, dashboard
 * and shell by calling plain functions with hand-built facts and comparing what they return; no
 * widget is created. Small builders first make a node card, a connection status or a dashboard
 * activity that differs from a known base in a few fields. Most tests are tables: a slot ending in
 * _data fills rows, and its namesake fetches one row at a time and compares. The rows often set
 * several competing facts at once, because which fact wins is the rule under test. The tests share
 * no mutable state, so each can run alone.
 */
#include <ui/catalog/catalog_page_text.h>
#include <ui/catalog/catalog_texts.h>
#include <ui/catalog/node_card_text.h>
#include <ui/dashboard/dashboard_controls.h>
#include <ui/shell/screen_layout.h>
#include <ui/text/connection_status_text.h>

#include <QTest>

// Table columns store their values in QVariant, so each of our own types used in addColumn and
// QFETCH is declared to the meta-type system. The macro has to stand at global scope, which is why
// these lines come before the using directives and spell out the namespace.
Q_DECLARE_METATYPE(tavrin::NodeCardFacts)
Q_DECLARE_METATYPE(tavrin::NodeMeasurement)
Q_DECLARE_METATYPE(tavrin::ConnectionStatus)
Q_DECLARE_METATYPE(tavrin::CardTone)
Q_DECLARE_METATYPE(tavrin::DashboardActivity)

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// Sets the three facts that compete for the status line; every other field keeps its default.
// Queued and measuring may both be true, and the rows below use that to show that measuring wins.
NodeCardFacts facts(DirectTestStatus status, bool queued = false, bool measuring = false)
{
    NodeCardFacts result;
    result.status = status;
    result.queued = queued;
    result.measuring = measuring;
    return result;
}

// Works on its own copy, so one prepared card can be used both as it is and as the connected node,
// as failedWithText is below.
NodeCardFacts connected(NodeCardFacts card)
{
    card.connectedHere = true;
    return card;
}

// Gives the card a passed test, the state in which a stored measurement may be shown. With queued
// set the same figures must disappear, so a test can compare the two cases with one measurement.
NodeCardFacts passedWith(NodeMeasurement measurement, bool queued = false)
{
    NodeCardFacts card = facts(DirectTestStatus::passed, queued);
    card.measurement = std::move(measurement);
    return card;
}

// Takes the phase and the reconnect and automatic flags independently, so a row can combine them
// freely, such as a disconnected phase while automatic testing is at 2 of 5. The status text has
// to choose between them.
ConnectionStatus ownedBy(ConnectionPhase phase, bool reconnecting = false, bool automatic = false, bool testing = false,
                         int tested = 0, int candidates = 0, QString activeNode = {})
{
    ConnectionStatus result;
    result.phase = phase;
    result.reconnecting = reconnecting;
    result.automatic = automatic;
    result.automaticTesting = testing;
    result.testedCount = tested;
    result.candidateCount = candidates;
    result.activeNodeName = std::move(activeNode);
    return result;
}

// Signed in, idle and able to test: every control responds.
DashboardActivity ready()
{
    DashboardActivity activity;
    activity.canMeasure = true;
    activity.canStartAutomaticTesting = true;
    activity.modeAvailable = true;
    return activity;
}

// Flips one flag of ready() instead of setting it. The three that ready() turns on therefore go
// off, so with(&A::canMeasure) means it cannot measure, while any other flag becomes the opposite
// of its default. Each row then differs from the idle case in exactly one flag.
DashboardActivity with(bool DashboardActivity::*flag)
{
    DashboardActivity activity = ready();
    activity.*flag = !(activity.*flag);
    return activity;
}

// Changes only the phase and leaves the flags as ready() set them, so whatever stops responding
// does so because of the phase.
DashboardActivity in(ConnectionPhase phase)
{
    DashboardActivity activity = ready();
    activity.phase = phase;
    return activity;
}

} // namespace

// Qt Test pairs a slot with its table by name: the rows come from the slot with the same name plus
// _data. Rename both together, or the test loses its rows and QFETCH finds no data.
class ScreenCardsTest : public QObject {
    Q_OBJECT
private slots:
    void statusLineFollowsQueueThenTestThenConnection_data();
    void statusLineFollowsQueueThenTestThenConnection();
    void latencyAndSpeedShowOnlyAPassedResultOrTheLiveConnection();
    void latencyIsThe204SampleElseTheExitCheck_data();
    void latencyIsThe204SampleElseTheExitCheck();
    void cardTooltipListsWhatIsKnown();
    void statusCardSpeaksForWhoeverOwnsTheConnection_data();
    void statusCardSpeaksForWhoeverOwnsTheConnection();
    void liveFiguresOfTheConnection();
    void chipsShowSkippedOnlyWhenSomeNodeIsSkipped();
    void testAllButtonCountsTheRun_data();
    void testAllButtonCountsTheRun();
    void layoutFollowsTheWidth_data();
    void layoutFollowsTheWidth();
    void sidebarLogoAndCardHeight();
    void controlsRespondOnlyWhileNothingElseRuns_data();
    void controlsRespondOnlyWhileNothingElseRuns();
    void stopButtonShowsWhileSomethingOwnsTheConnection();
};

// The rows fix an order of precedence: a running test beats the queue, and the queue beats the
// last result. A connected node gets a prefix before that text, and an untested or queued one
// takes the accent tone instead of the muted one.
void ScreenCardsTest::statusLineFollowsQueueThenTestThenConnection_data()
{
    QTest::addColumn<NodeCardFacts>("card");
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<QString>("line");
    QTest::addColumn<CardTone>("tone");
    using S = DirectTestStatus;
    // Passed, queued and measuring all at once: the line must speak of the running test. The speed
    // set next changes the wording from testing to speed testing; without it the row above it in
    // the table reads 检测中.
    NodeCardFacts live = facts(S::passed, true, true);
    live.liveSpeedMbps = 3.0;
    NodeCardFacts failedWithText = facts(S::failed);
    failedWithText.failureText = u"出口不符"_s;
    // This row also carries a denied authorization, yet expects the wait for the catalog. While
    // the catalog is provisional, that must win over the denial.
    NodeCardFacts provisional = facts(S::skipped);
    provisional.provisionalCatalog = true;
    QTest::newRow("waiting in the queue") << facts(S::passed, true) << QString() << u"等待检测"_s << CardTone::muted;
    QTest::newRow("measured, no speed yet")
        << facts(S::failed, true, true) << QString() << u"检测中"_s << CardTone::muted;
    QTest::newRow("measured with a live speed") << live << QString() << u"测速中"_s << CardTone::muted;
    QTest::newRow("pending") << facts(S::pending) << QString() << u"尚未检测"_s << CardTone::muted;
    QTest::newRow("passed") << facts(S::passed) << QString() << u"检测通过"_s << CardTone::passed;
    QTest::newRow("failed") << facts(S::failed) << QString() << u"检测失败"_s << CardTone::error;
    QTest::newRow("failed with a text") << failedWithText << QString() << u"检测失败 · 出口不符"_s << CardTone::error;
    QTest::newRow("skipped on a provisional catalog")
        << provisional << u"denied"_s << u"等待目录同步"_s << CardTone::muted;
    QTest::newRow("skipped and denied") << facts(S::skipped) << u"denied"_s << u"未授权"_s << CardTone::muted;
    QTest::newRow("skipped") << facts(S::skipped) << QString() << u"暂不可检测"_s << CardTone::muted;
    // With no result to report the line is the bare 已连接; a pending test is not spelled out. A
    // passed, failed or queued one is appended after the separator.
    QTest::newRow("connected, untested") << connected(facts(S::pending)) << QString() << u"已连接"_s
                                         << CardTone::accent;
    QTest::newRow("connected, passed") << connected(facts(S::passed)) << QString() << u"已连接 · 检测通过"_s
                                       << CardTone::passed;
    QTest::newRow("connected, failed") << connected(failedWithText) << QString() << u"已连接 · 检测失败 · 出口不符"_s
                                       << CardTone::error;
    QTest::newRow("connected, queued") << connected(facts(S::pending, true)) << QString() << u"已连接 · 等待检测"_s
                                       << CardTone::accent;
    // A reason is the failure's own text, place markers and all.
    NodeCardFacts failedWithMarkers = facts(S::failed);
    // If the reason were put in with QString::arg and a further arg call followed, that call would
    // replace the %1 inside the reason. The whole text has to come through unchanged.
    failedWithMarkers.failureText = u"端口 %1 与 %2 不通"_s;
    QTest::newRow("connected, failed with markers in the reason")
        << connected(failedWithMarkers) << QString() << u"已连接 · 检测失败 · 端口 %1 与 %2 不通"_s << CardTone::error;
}

// The line needs the node as well as the card, because the authorization lives on the node. The
// tone is worked out from the card alone, so a denial can change the words but not the colour.
void ScreenCardsTest::statusLineFollowsQueueThenTestThenConnection()
{
    QFETCH(NodeCardFacts, card);
    QFETCH(QString, authorization);
    NodeEntry node;
    node.authorization = authorization;
    QFETCH(QString, line);
    QCOMPARE(nodeStatusLine(node, card), line);
    QFETCH(CardTone, tone);
    QCOMPARE(nodeStatusTone(card), tone);
}

void ScreenCardsTest::latencyAndSpeedShowOnlyAPassedResultOrTheLiveConnection()
{
    // The 204 sample of 85 ms is shown, not the exit check of 40 ms. The speed of 12.25 is an
    // exact binary half at one decimal and rounds up to 12.3.
    const NodeMeasurement measured{85, 12.25, 40, std::nullopt, std::nullopt};
    QCOMPARE(nodeLatencyText(passedWith(measured)).text, u"85 ms"_s);
    QCOMPARE(nodeLatencyText(passedWith(measured)).tooltip, u"本机经此节点发起 HTTPS 请求至收到响应头的时间"_s);
    QCOMPARE(nodeSpeedText(passedWith(measured)).text, u"12.3 Mbps"_s);
    QCOMPARE(nodeSpeedText(passedWith(measured)).tooltip, u"本机通过此节点下载 2 MiB 样本的速度"_s);

    // A queued node's old result no longer stands; a live test shows its speed.
    QCOMPARE(nodeLatencyText(passedWith(measured, true)).text, u"延迟 —"_s);
    QCOMPARE(nodeSpeedText(passedWith(measured, true)).text, u"速度 —"_s);
    NodeCardFacts live = passedWith(measured, true);
    live.measuring = true;
    live.liveSpeedMbps = 0.04;
    QCOMPARE(nodeSpeedText(live).text, u"0.0 Mbps"_s);

    // The exit check of 40 ms is present but must not stand in for a 204 sample that failed with a
    // text. The fifth value explains the missing latency and the fourth the missing speed, each as
    // the tooltip of its own dash.
    const NodeMeasurement failedProbes{0, std::nullopt, 40, u"下载超时"_s, u"204 超时"_s};
    QCOMPARE(nodeLatencyText(passedWith(failedProbes)).text, u"延迟 —"_s);
    QCOMPARE(nodeLatencyText(passedWith(failedProbes)).tooltip, u"204 超时"_s);
    QCOMPARE(nodeSpeedText(passedWith(failedProbes)).text, u"速度 —"_s);
    QCOMPARE(nodeSpeedText(passedWith(failedProbes)).tooltip, u"下载超时"_s);

    // Once connected, the card shows live figures only. Until one arrives it shows a dash,
    // although a passed result of 85 ms is at hand. Live speed has two decimals where a test has
    // one, and 1.005 reads 1.00 because the stored double lies just below the half.
    NodeCardFacts here = connected(passedWith(measured));
    QCOMPARE(nodeLatencyText(here).text, u"实时延迟 —"_s);
    here.connectedLatencyMs = 61;
    here.connectedDownloadMbps = 1.005;
    QCOMPARE(nodeLatencyText(here).text, u"实时 61 ms"_s);
    QCOMPARE(nodeSpeedText(here).text, u"↓ 1.00 Mbps"_s);
    QCOMPARE(nodeSpeedText(here).tooltip, u"当前连接经节点传输的实际速率"_s);
}

// A first value of 0 with no failure text means that no 204 sample was taken, so the exit check is
// used: 137 ms in the second row. With both present the sample wins, 85 over 40.
void ScreenCardsTest::latencyIsThe204SampleElseTheExitCheck_data()
{
    QTest::addColumn<NodeMeasurement>("measurement");
    QTest::addColumn<QString>("text");
    QTest::newRow("a full test shows its 204 sample")
        << NodeMeasurement{85, 12.25, 40, std::nullopt, std::nullopt} << u"85 ms"_s;
    QTest::newRow("a test of every node shows its exit check")
        << NodeMeasurement{0, std::nullopt, 137, std::nullopt, std::nullopt} << u"137 ms"_s;
    QTest::newRow("without either figure there is none")
        << NodeMeasurement{0, std::nullopt, std::nullopt, std::nullopt, std::nullopt} << u"延迟 —"_s;
}

void ScreenCardsTest::latencyIsThe204SampleElseTheExitCheck()
{
    QFETCH(NodeMeasurement, measurement);
    QFETCH(QString, text);
    const CardText latency = nodeLatencyText(passedWith(measurement));
    QCOMPARE(latency.text, text);
    // The tooltip is the same in every row, even where the text is a dash: with no failure text
    // there is nothing else to explain.
    QCOMPARE(latency.tooltip, u"本机经此节点发起 HTTPS 请求至收到响应头的时间"_s);
}

// Lines appear in a fixed order, name, failure text, the node's own reason, then the time of the
// last test, and unknown ones are left out, so a pending node gives its name alone.
void ScreenCardsTest::cardTooltipListsWhatIsKnown()
{
    NodeEntry node;
    node.name = u"东京"_s;
    QCOMPARE(nodeCardTooltip(node, facts(DirectTestStatus::pending), QTimeZone::utc()), QStringList{u"东京"_s});
    node.reason = u"维护中"_s;
    NodeCardFacts card = facts(DirectTestStatus::failed);
    card.failureText = u"出口不符"_s;
    // 23:30 UTC shown one hour east is 00:30 on the next day, so the date has to be converted
    // along with the time.
    card.lastMeasurementAt = QDateTime(QDate(2026, 6, 1), QTime(23, 30), Qt::UTC);
    QCOMPARE(nodeCardTooltip(node, card, QTimeZone(3600)),
             QStringList({u"东京"_s, u"出口不符"_s, u"维护中"_s, u"上次本机检测：2026-06-02 00:30:00"_s}));
    QCOMPARE(nodeTestTooltip(node), u"检测 东京 的延迟与速度（最多约 2 MiB）"_s);
}

// Precedence again: a reconnect hides everything else, then an automatic run speaks, and only
// without either does the phase choose the text. Zero candidates means the list is still being
// fetched, so 0/0 is never shown; with five the text counts 2/5, though the phase is still
// disconnected.
void ScreenCardsTest::statusCardSpeaksForWhoeverOwnsTheConnection_data()
{
    QTest::addColumn<ConnectionStatus>("status");
    QTest::addColumn<QString>("text");
    using P = ConnectionPhase;
    QTest::newRow("a phase") << ownedBy(P::verifying) << u"正在验证实际 HTTPS 出口"_s;
    QTest::newRow("failed") << ownedBy(P::failed) << u"连接未通过"_s;
    QTest::newRow("a reconnect wins") << ownedBy(P::authorizing, true, true, true, 1, 3) << u"正在自动重连"_s;
    QTest::newRow("automatic, no candidates yet")
        << ownedBy(P::disconnected, false, true, true, 0, 0) << u"正在获取候选节点"_s;
    QTest::newRow("automatic, testing") << ownedBy(P::disconnected, false, true, true, 2, 5) << u"正在检测 2/5"_s;
    QTest::newRow("automatic, connecting to a node")
        << ownedBy(P::connecting, false, true, false, 5, 5, u"东京"_s) << u"正在连接 · 东京"_s;
    QTest::newRow("automatic, before a node is chosen")
        << ownedBy(P::authorizing, false, true, false, 5, 5) << u"正在连接 · 自动选择"_s;
    QTest::newRow("automatic, to a node named with a place marker")
        << ownedBy(P::connecting, false, true, false, 5, 5, u"东京 %1"_s) << u"正在连接 · 东京 %1"_s;
}

void ScreenCardsTest::statusCardSpeaksForWhoeverOwnsTheConnection()
{
    QFETCH(ConnectionStatus, status);
    QFETCH(QString, text);
    QCOMPARE(connectionStatusText(status), text);
}

// The two directions are independent: a missing or NaN rate becomes a dash without hiding the
// other, while 0.0 is a real figure and reads 0.00 Mbps.
void ScreenCardsTest::liveFiguresOfTheConnection()
{
    QCOMPARE(liveLatencyText(std::nullopt), u"实时延迟 —"_s);
    QCOMPARE(liveLatencyText(120), u"实时延迟 120 ms"_s);
    QCOMPARE(liveRatesText(2.345, std::nullopt), u"↓ 2.35 Mbps · ↑ —"_s);
    QCOMPARE(liveRatesText(std::numeric_limits<double>::quiet_NaN(), 0.0), u"↓ — · ↑ 0.00 Mbps"_s);
    QCOMPARE(stopButtonText(true), u"取消"_s);
    QCOMPARE(stopButtonText(false), u"断开"_s);
}

void ScreenCardsTest::chipsShowSkippedOnlyWhenSomeNodeIsSkipped()
{
    using S = DirectTestStatus;
    // Reduces the chips to their labels, so one comparison checks their order, their counts and
    // whether the skipped chip is there.
    const auto labels = [](const QList<DirectTestStatus> &statuses) {
        QStringList list;
        for (const FilterChip &chip : filterChips(TestCounts::of(statuses)))
            list.append(chip.label);
        return list;
    };
    QCOMPARE(labels({S::passed, S::failed, S::pending, S::pending}),
             QStringList({u"全部 4"_s, u"检测通过 1"_s, u"检测失败 1"_s, u"待检测 2"_s}));
    // The skipped chip appears only when its count is above zero, whereas the other chips stay
    // with a 0. The total includes skipped nodes: one passed and one skipped make 2.
    QCOMPARE(labels({S::skipped, S::passed}),
             QStringList({u"全部 2"_s, u"检测通过 1"_s, u"检测失败 0"_s, u"待检测 0"_s, u"未参测 1"_s}));
    const auto chips = filterChips(TestCounts::of({S::skipped}));
    QCOMPARE(chips.last().filter, CatalogFilter::skipped);
    QCOMPARE(chips.at(1).tone, ChipTone::passed);
    QCOMPARE(chips.at(2).tone, ChipTone::error);
    // A catalog that has nodes but shows none is the filter's doing; a count of zero means there
    // is no catalog yet, and the text asks for a refresh instead.
    QCOMPARE(emptyCatalogText(3), u"没有符合筛选条件的节点。"_s);
    QCOMPARE(emptyCatalogText(0), u"尚未取得目录。请刷新或检查管理端连接。"_s);
    QCOMPARE(groupCountText(7), u"7 台"_s);
}

// Progress is the total less what still waits: 31 - 12 = 19. A node leaves the queue when its test
// starts, so 31/31 shows while the last one is still running. A total of 0 marks a run of chosen
// nodes, which gets no count even with two queued.
void ScreenCardsTest::testAllButtonCountsTheRun_data()
{
    QTest::addColumn<bool>("measuring");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("queued");
    QTest::addColumn<QString>("text");
    QTest::newRow("idle") << false << 0 << 0 << u"全部测试"_s;
    QTest::newRow("a run of chosen nodes") << true << 0 << 2 << u"停止检测"_s;
    QTest::newRow("a run of the whole catalog") << true << 31 << 12 << u"停止检测 · 19/31"_s;
    QTest::newRow("its last node") << true << 31 << 0 << u"停止检测 · 31/31"_s;
}

void ScreenCardsTest::testAllButtonCountsTheRun()
{
    QFETCH(bool, measuring);
    QFETCH(int, total);
    QFETCH(int, queued);
    QFETCH(QString, text);
    QCOMPARE(testAllButtonText(measuring, total, queued), text);
}

// Rows sit on both sides of most limits, which belong to the larger layout: 289 gives one column
// and 290 two. At 469.5 there must still be two, so the width may not be rounded to a whole number
// first. The wide layout starts at 900 independently of the columns, which stay at 5 there, and
// six is the most.
void ScreenCardsTest::layoutFollowsTheWidth_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("wide");
    QTest::newRow("289") << 289.0 << 1 << false;
    QTest::newRow("290") << 290.0 << 2 << false;
    QTest::newRow("469.5") << 469.5 << 2 << false;
    QTest::newRow("470") << 470.0 << 3 << false;
    QTest::newRow("660") << 660.0 << 4 << false;
    QTest::newRow("799") << 799.0 << 4 << false;
    QTest::newRow("800") << 800.0 << 5 << false;
    QTest::newRow("899") << 899.0 << 5 << false;
    QTest::newRow("900") << 900.0 << 5 << true;
    QTest::newRow("950") << 950.0 << 6 << true;
    QTest::newRow("4000") << 4000.0 << 6 << true;
}

void ScreenCardsTest::layoutFollowsTheWidth()
{
    QFETCH(double, width);
    QFETCH(int, columns);
    QCOMPARE(catalogGridColumns(width), columns);
    QFETCH(bool, wide);
    QCOMPARE(isWideLayout(width), wide);
}

// Below 268 there is no logo at all, and at 268 it starts at 48 instead of growing from nothing.
// Card height is 20.25 times the argument, 20 giving 405, but held between 324 and 1620: 8 is
// treated like 16, and 200 would otherwise give 4050.
void ScreenCardsTest::sidebarLogoAndCardHeight()
{
    QCOMPARE(sidebarLogoSize(267), 0.0);
    QCOMPARE(sidebarLogoSize(268), 48.0);
    QCOMPARE(sidebarLogoSize(1000), 250.0);
    QCOMPARE(nodeCardHeight(16), 324.0);
    QCOMPARE(nodeCardHeight(20), 405.0);
    QCOMPARE(nodeCardHeight(8), 324.0);
    QCOMPARE(nodeCardHeight(200), 1620.0);
}

// The columns are the controls and each row changes one thing from idle, so a false shows what
// that one thing blocks. A live connection still allows testing and routing changes, while
// connecting blocks all five.
void ScreenCardsTest::controlsRespondOnlyWhileNothingElseRuns_data()
{
    QTest::addColumn<DashboardActivity>("activity");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<bool>("measure");
    QTest::addColumn<bool>("mode");
    QTest::addColumn<bool>("routing");
    using A = DashboardActivity;
    QTest::newRow("idle") << ready() << true << true << true << true << true;
    QTest::newRow("connected") << in(ConnectionPhase::connected) << false << false << true << false << true;
    QTest::newRow("connecting") << with(&A::connecting) << false << false << false << false << false;
    QTest::newRow("switching TUN") << with(&A::switchingTunnel) << false << false << true << false << true;
    QTest::newRow("a user test run") << with(&A::measuringManually) << false << true << false << true << true;
    QTest::newRow("the driver cannot test") << with(&A::canMeasure) << true << true << false << true << true;
    QTest::newRow("no automatic testing")
        << with(&A::canStartAutomaticTesting) << false << true << true << true << true;
    // An unavailable mode blocks connecting, but the selector itself must go on responding, or the
    // user could not pick another mode.
    QTest::newRow("the mode is not offered") << with(&A::modeAvailable) << false << false << true << true << true;
    QTest::newRow("saving the routing policy")
        << with(&A::savingRoutingPolicy) << true << true << true << true << false;
}

void ScreenCardsTest::controlsRespondOnlyWhileNothingElseRuns()
{
    QFETCH(DashboardActivity, activity);
    QFETCH(bool, automatic);
    QFETCH(bool, connect);
    QFETCH(bool, measure);
    QFETCH(bool, mode);
    QFETCH(bool, routing);
    // Only canTestDirect is set. The default NodeEntry compared below leaves it off and must be
    // refused in every row, however ready the dashboard is.
    NodeEntry testable;
    testable.canTestDirect = true;
    QCOMPARE(automaticConnectEnabled(activity), automatic);
    QCOMPARE(nodeCardConnectEnabled(activity, true), connect);
    QCOMPARE(nodeCardConnectEnabled(activity, false), false);
    QCOMPARE(_canMeasureWindowsNode(activity, testable), measure);
    QCOMPARE(_canMeasureWindowsNode(activity, NodeEntry()), false);
    QCOMPARE(modeSelectorEnabled(activity), mode);
    QCOMPARE(routingSelectorEnabled(activity), routing);
}

// A failed phase still shows the button, whereas stopping hides it. Either flag is enough to show
// it on its own, even when the phase is disconnected.
void ScreenCardsTest::stopButtonShowsWhileSomethingOwnsTheConnection()
{
    using P = ConnectionPhase;
    QCOMPARE(stopButtonShown(P::disconnected, false, false), false);
    QCOMPARE(stopButtonShown(P::stopping, false, false), false);
    QCOMPARE(stopButtonShown(P::failed, false, false), true);
    QCOMPARE(stopButtonShown(P::authorizing, false, false), true);
    // A reconnect waiting with the phase back at disconnected keeps "取消".
    QCOMPARE(stopButtonShown(P::disconnected, true, false), true);
    QCOMPARE(stopButtonShown(P::disconnected, false, true), true);
}

// The guiless main creates a QCoreApplication, so the test needs no display, and the functions it
// calls must not need a QGuiApplication. The .moc include after it is required because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ScreenCardsTest)
#include "test_screen_cards.moc"
