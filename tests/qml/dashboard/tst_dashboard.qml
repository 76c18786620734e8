import QtQuick
import QtTest
import Tavrin
import TavrinTest

TestCase {
    id: test
    name: "Dashboard"
    width: 1280
    height: 2400
    when: windowShown

    readonly property var baseCatalog: ["jp1", "hk1", "de1", "us1"]

    // Shown beside the test case, which is never visible itself.
    Dashboard {
        id: dashboard
        parent: test.parent
        width: 1280
        height: 2400
    }
    DashboardActions {
        id: actions
        state: VpnState
    }
    SignalSpy {
        id: reset
        signalName: "modelReset"
    }
    SignalSpy {
        id: inserted
        signalName: "rowsInserted"
    }
    SignalSpy {
        id: removed
        signalName: "rowsRemoved"
    }
    SignalSpy {
        id: changedRows
        signalName: "dataChanged"
    }

    // The ids of the node cards on screen, sorted.
    function cardIds() {
        const ids = [];
        collectCards(dashboard, ids);
        return ids.sort().join(" ");
    }
    function collectCards(item, ids) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i];
            if (child.objectName.startsWith("nodeCard_") && child.visible)
                ids.push(child.card.id);
            collectCards(child, ids);
        }
    }
    function card(id) {
        return findChild(dashboard, "nodeCard_" + id);
    }
    // The card on screen: rows put aside for reuse keep their cards' names.
    function shownCard(id) {
        const shown = [];
        collectCardItems(dashboard, shown);
        return shown.find(item => item.card.id === id);
    }
    function showCatalog(ids, expected) {
        DashboardDriver.showCatalog(ids);
        tryVerify(() => cardIds() === expected, 5000, "cards " + cardIds());
    }

    function init() {
        dashboard.width = 1280;
        dashboard.page = 0;
        dashboard.query = "";
        dashboard.provider = "";
        dashboard.favoritesOnly = false;
        VpnState.setFilter(0);
        showCatalog(baseCatalog, "de1 hk1 jp1 us1");
    }

    function test_chipsFavouritesAndSearchNarrowTheList() {
        const failed = findChild(dashboard, "chip2");
        compare(failed.text, "检测失败 0");
        mouseClick(failed);
        tryVerify(() => cardIds() === "");
        compare(findChild(dashboard, "emptyText").text, "没有符合筛选条件的节点。");
        mouseClick(findChild(dashboard, "chip0"));
        tryVerify(() => cardIds() === "de1 hk1 jp1 us1");
        mouseClick(findChild(shownCard("de1"), "favoriteButton"));
        mouseClick(findChild(dashboard, "favoritesChip"));
        tryVerify(() => cardIds() === "de1");
        mouseClick(findChild(shownCard("de1"), "favoriteButton"));
        tryVerify(() => cardIds() === "");
        mouseClick(findChild(dashboard, "favoritesChip"));
        tryVerify(() => cardIds() === "de1 hk1 jp1 us1");
        dashboard.query = " 东京 ";
        tryVerify(() => cardIds() === "jp1");
        dashboard.query = "hk";
        tryVerify(() => cardIds() === "hk1");
        dashboard.query = "日本";
        tryVerify(() => cardIds() === "jp1");
    }

    function test_skippedChipOnlyWithASkippedNode() {
        const chips = findChild(dashboard, "filterChips");
        compare(chips.count, 4);
        showCatalog(["jp1", "hk1", "de1", "us1", "locked"], "de1 hk1 jp1 locked us1");
        tryCompare(chips, "count", 5);
        compare(findChild(dashboard, "chip4").text, "未参测 1");
        compare(findChild(dashboard, "chip0").text, "全部 5");
    }

    function test_vanishedProviderFallsBackToAll() {
        const filter = findChild(dashboard, "providerFilter");
        compare(filter.model, ["全部提供方", "ByteVirt", "Karvl"]);
        dashboard.provider = "ByteVirt";
        tryVerify(() => cardIds() === "hk1 us1");
        compare(filter.currentIndex, 1);
        showCatalog(["jp1", "de1"], "de1 jp1");
        compare(filter.currentIndex, 0);
        compare(filter.model, ["全部提供方", "Karvl"]);
    }

    // The menu tests the node it was opened on: a card that shows another
    // node by the time the item is chosen must not test that one.
    function test_menuOfARemovedNodeTestsNothing() {
        const started = DashboardDriver.testsStarted();
        const first = card("jp1");
        const menu = first.openMenu(Qt.point(20, 20));
        tryVerify(() => menu.opened);
        showCatalog(["hk1", "sg1", "de1", "us1"], "de1 hk1 sg1 us1");
        compare(first.card.id, "hk1");
        verify(menu.opened);
        // A run that starts marks itself before the item's handler returns.
        menu.itemAt(0).triggered();
        compare(VpnState.measurements.measuringManually, false);
        compare(DashboardDriver.testsStarted(), started);
        menu.close();

        // A test's progress updates the cards in place: the rows stay, so
        // an open menu, the focus and the scroll position stay too.
        const rows = findChild(dashboard, "catalogList").model;
        for (const spy of [reset, inserted, removed, changedRows]) {
            spy.target = rows;
            spy.clear();
        }
        const again = first.openMenu(Qt.point(20, 20));
        again.itemAt(0).triggered();
        tryVerify(() => DashboardDriver.testsStarted() === started + 1, 5000);
        tryVerify(() => first.card.status === "检测中");
        verify(changedRows.count > 0);
        actions.stopMeasurements();
        tryCompare(VpnState.measurements, "measuringManually", false);
        compare(reset.count + inserted.count + removed.count, 0);
    }

    // Rows scrolled out of a long list are given the rows scrolled in, cards
    // and all, instead of being destroyed and made again: making a row of
    // cards costs more than a frame has.
    function test_scrolledOutCardsShowTheRowsScrolledIn() {
        DashboardDriver.showLongCatalog(600);
        const list = findChild(dashboard, "catalogList");
        tryVerify(() => list.count > 100, 5000);
        const shown = [];
        collectCardItems(list, shown);
        verify(shown.length > 0);
        const before = shown.map(item => item.card.id);
        // Scrolled as a user would, a little at a time, past the screen.
        for (let step = 0; step < 40; ++step) {
            list.contentY += 150;
            wait(0);
        }
        verify(shown.some((item, i) => item.visible && item.card.id !== before[i]));
        list.positionViewAtBeginning();
    }
    function collectCardItems(item, found) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i];
            if (child.objectName.startsWith("nodeCard_") && child.visible)
                found.push(child);
            collectCardItems(child, found);
        }
    }

    // While connected only the connected card responds, and only to
    // disconnect; the routing preset stays open for the next connection.
    function test_connectedNodeOffersOnlyADisconnect() {
        DashboardDriver.showConnectedTo("jp1");
        tryVerify(() => card("jp1").card.connectedHere);
        const connected = card("jp1").card;
        compare(connected.status, "已连接");
        compare(connected.latency, "实时延迟 —");
        verify(connected.tapEnabled);
        verify(!card("hk1").card.tapEnabled);
        verify(!findChild(dashboard, "automaticButton").enabled);
        const stop = findChild(dashboard, "stopButton");
        verify(stop.visible);
        compare(stop.text, "断开");
        compare(findChild(dashboard, "statusText").text, "已连接");
        verify(!findChild(dashboard, "modeSelector").enabled);
        verify(findChild(dashboard, "routingSelector").enabled);
        DashboardDriver.showDisconnected();
        tryVerify(() => !card("jp1").card.connectedHere);
        verify(!findChild(dashboard, "stopButton").visible);
    }

    // A card's tap and test button act on the card's own node: a tap
    // connects it (or disconnects it when connected here), the button tests
    // it even when its menu was never opened.
    function test_cardActsOnItsOwnNode() {
        actions.setMode(0);
        const grants = DashboardDriver.grantRequests();
        mouseClick(card("us1"));
        tryVerify(() => DashboardDriver.grantRequests() > grants, 5000);
        tryVerify(() => VpnState.connection.phase === 0 || VpnState.connection.phase === 7, 10000);
        compare(VpnState.connection.activeNodeId, "us1");
        const tests = DashboardDriver.testsStarted();
        mouseClick(findChild(card("de1"), "testButton"));
        tryVerify(() => DashboardDriver.testsStarted() === tests + 1, 5000);
        tryVerify(() => card("de1").card.status === "检测中");
        actions.stopMeasurements();
        tryCompare(VpnState.measurements, "measuringManually", false);
        DashboardDriver.showConnectedTo("jp1");
        tryVerify(() => card("jp1").card.connectedHere);
        mouseClick(card("jp1"));
        tryVerify(() => VpnState.connection.phase === 0, 5000);
    }

    // A narrow window (or a large zoom) wraps the status card's texts and
    // keeps its buttons inside it.
    function test_narrowStatusCardKeepsItsButtons() {
        dashboard.width = 400;
        DashboardDriver.showConnectedTo("jp1");
        const stop = findChild(dashboard, "stopButton");
        tryVerify(() => stop.visible);
        waitForRendering(dashboard);
        verify(stop.x + stop.width <= stop.parent.width, "the button ends at " + (stop.x + stop.width) + " in a row " + stop.parent.width + " wide");
        DashboardDriver.showDisconnected();
        tryVerify(() => !stop.visible);
    }

    // Connected in the local proxy mode the card spells out both proxies
    // the user points programs at; the other modes point the system at them.
    function test_statusCardShowsTheLocalPorts_data() {
        return [{
                "tag": "local proxy",
                "mode": 0,
                "shown": "本机代理：HTTP 127.0.0.1:10809 · SOCKS 127.0.0.1:10808"
            }, {
                "tag": "system proxy",
                "mode": 1,
                "shown": ""
            }];
    }
    function test_statusCardShowsTheLocalPorts(data) {
        actions.setMode(data.mode);
        DashboardDriver.showConnectedTo("jp1");
        const ports = findChild(dashboard, "localProxyPorts");
        tryCompare(ports, "text", data.shown);
        compare(ports.visible, data.shown.length > 0);
        DashboardDriver.showDisconnected();
        tryCompare(ports, "text", "");
        verify(!ports.visible);
        actions.setMode(0);
    }

    function test_layoutFollowsTheWidth_data() {
        return [{
                "tag": "899 px is narrow",
                "width": 899,
                "wide": false
            }, {
                "tag": "900 px is wide",
                "width": 900,
                "wide": true
            }];
    }
    function test_layoutFollowsTheWidth(data) {
        dashboard.width = data.width;
        compare(findChild(dashboard, "dashboardSidebar").visible, data.wide);
        compare(findChild(dashboard, "bottomBar").visible, !data.wide);
        compare(findChild(dashboard, "topBar").visible, !data.wide);
    }

    function test_connectionAsksByMode() {
        const question = findChild(dashboard, "connectionQuestion");
        actions.setMode(0);
        const grants = DashboardDriver.grantRequests();
        dashboard.connectNode("jp1");
        verify(!question.opened);
        tryVerify(() => DashboardDriver.grantRequests() > grants, 5000);
        tryVerify(() => VpnState.connection.phase === 0 || VpnState.connection.phase === 7, 10000);
        const asked = [{
                "mode": 2,
                "title": "启用当前用户系统代理？",
                "accept": "连接"
            }, {
                "mode": 3,
                "title": "连接 Windows TUN？",
                "accept": "我在本机控制台，继续"
            }];
        for (const expected of asked) {
            actions.setMode(expected.mode);
            compare(VpnState.connection.mode, expected.mode);
            const before = DashboardDriver.grantRequests();
            const phase = VpnState.connection.phase;
            dashboard.connectNode("jp1");
            tryVerify(() => question.opened);
            compare(question.title, expected.title);
            compare(findChild(question.footer, "questionAccept").text, expected.accept);
            // A connect that starts leaves this phase before it returns.
            question.reject();
            compare(VpnState.connection.phase, phase);
            tryVerify(() => !question.visible);
            compare(DashboardDriver.grantRequests(), before);
        }

        // A yes starts the connection it was asked for.
        actions.setMode(2);
        const before = DashboardDriver.grantRequests();
        dashboard.connectNode("hk1");
        tryVerify(() => question.opened);
        mouseClick(findChild(question.footer, "questionAccept"));
        tryVerify(() => DashboardDriver.grantRequests() > before, 5000);
        tryVerify(() => VpnState.connection.phase === 0 || VpnState.connection.phase === 7, 10000);
        compare(VpnState.connection.activeNodeId, "hk1");
    }
}
