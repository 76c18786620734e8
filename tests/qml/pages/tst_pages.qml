import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin

// The usage and settings pages on the signed-in state: what the rows say,
// and the settings page's own actions.
TestCase {
    id: testCase
    name: "Pages"
    when: windowShown
    visible: true
    width: 1000
    height: 800

    Component {
        id: usageComponent
        UsagePage {
            width: testCase.width
            height: testCase.height
        }
    }
    Component {
        id: settingsComponent
        SettingsPage {
            width: testCase.width
            height: testCase.height
        }
    }

    function rowsOf(list) {
        const rows = [];
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain);
            rows.push(list.itemAtIndex(i));
        }
        return rows;
    }

    // Only the verified row counts in the summary; the day-old figures are
    // shown as a previous reading, and a node without a plan waits for one.
    function test_usageRowsStateWhatCountsAndTheSummaryCountsTheSame() {
        const page = createTemporaryObject(usageComponent, testCase);
        waitForRendering(page);
        const list = findChild(page, "usageList");
        compare(findChild(list.headerItem, "accountText").text, "已用 1.50 GiB / 10.00 GiB");
        compare(findChild(list.headerItem, "summary").text, "已核实套餐剩余 640.00 GB · 1/3 台");
        const rows = rowsOf(list);
        compare(rows.map(row => row.name), ["东京 A", "法兰克福 B", "圣何塞 C"]);
        compare(rows.map(row => row.plan), ["剩 640.00 GB · 360.00 GB / 1 TB", "套餐 1.86 TB · 余量待核", "等待本期账单"]);
        compare(rows.map(row => row.bar), [0.36, -1, -1]);
        verify(rows[1].previousReading.startsWith("上次服务商面板已用 1.36 TB · "));
        compare(rows[0].previousReading, "");
        compare(rows[0].measuredMonth, "本月实测 245.00 GB · 下行 210.00 GB · 上行 35.00 GB");
        compare(rows[2].measuredMonth, "");
    }

    function test_copyingALinkHoldsBothTilesAndConfirmsTheFormat_data() {
        return [{
                "tag": "Shadowrocket",
                "tile": "shadowrocketTile",
                "message": "Shadowrocket 订阅链接已复制"
            }, {
                "tag": "sing-box",
                "tile": "singBoxTile",
                "message": "sing-box 订阅链接已复制"
            },];
    }

    function test_copyingALinkHoldsBothTilesAndConfirmsTheFormat(data) {
        const page = createTemporaryObject(settingsComponent, testCase);
        waitForRendering(page);
        const shadowrocket = findChild(page, "shadowrocketTile");
        const singBox = findChild(page, "singBoxTile");
        verify(shadowrocket.enabled && singBox.enabled);
        mouseClick(findChild(page, data.tile));
        verify(!shadowrocket.enabled && !singBox.enabled);
        const message = findChild(page, "pageMessage");
        tryCompare(message.children[0], "text", data.message, 10000);
        verify(message.visible);
        verify(shadowrocket.enabled && singBox.enabled);
    }

    function test_theSettingsRowsReadTheState() {
        const page = createTemporaryObject(settingsComponent, testCase);
        waitForRendering(page);
        compare(findChild(page, "accountTile").text, "alice");
        verify(/^\d+ 个域名 · \d+ 个 IP 或网段$/.test(findChild(page, "routingListsTile").caption));
        verify(findChild(page, "clearProxyButton").enabled); // nothing connects
        verify(findChild(page, "logoutButton").enabled);
        verify(findChild(page, "modeSelector").currentIndex >= 0); // the mode the state started in
        compare(findChild(page, "routingSelector").currentText, "仅自定义名单");
    }

    // This engine was given no update client, as a build that cannot
    // update itself: the tile names the way to update instead of buttons.
    function test_aBuildWithoutUpdatesShowsWhereToUpdateInstead() {
        const page = createTemporaryObject(settingsComponent, testCase);
        const tile = findChild(page, "updateTile");
        verify(tile);
        compare(findChild(tile, "updateTitle").text, "软件更新");
        const version = findChild(tile, "currentVersion").text;
        verify(/^当前版本 \d+\.\d+\.\d+\+\d+$/.test(version), version);
        const elsewhere = findChild(tile, "updateElsewhere");
        verify(elsewhere.visible);
        compare(elsewhere.text, "此平台请通过原安装渠道更新");
        verify(!findChild(tile, "checkButton").visible);
        verify(!findChild(tile, "downloadButton").visible);
        verify(!findChild(tile, "installButton").visible);
    }

    function test_theAppearanceChoiceSetsTheThemeMode() {
        const page = createTemporaryObject(settingsComponent, testCase);
        waitForRendering(page);
        compare(findChild(page, "theme0").text, "跟随系统");
        mouseClick(findChild(page, "theme2"));
        compare(Theme.mode, 2);
        verify(Theme.dark);
        mouseClick(findChild(page, "theme0"));
        compare(Theme.mode, 0);
    }

    // Saves pictures of both pages and both dialogs, light and dark, when
    // TAVRIN_SCREEN_GRABS names a directory.
    function test_zzGrabScreens() {
        if (screenGrabDirectory.length === 0)
            skip("TAVRIN_SCREEN_GRABS is not set");
        for (const mode of [1, 2]) {
            Theme.mode = mode;
            const suffix = mode === 1 ? "light" : "dark";
            const usage = createTemporaryObject(usageComponent, testCase);
            waitForRendering(usage);
            grabImage(testCase).save(screenGrabDirectory + "/usage-" + suffix + ".png");
            usage.destroy();
            const settings = createTemporaryObject(settingsComponent, testCase);
            waitForRendering(settings);
            grabImage(testCase).save(screenGrabDirectory + "/settings-" + suffix + ".png");
            const scroll = findChild(settings, "settingsScroll");
            scroll.contentItem.contentY = scroll.contentHeight - scroll.height;
            waitForRendering(settings);
            grabImage(testCase).save(screenGrabDirectory + "/settings-end-" + suffix + ".png");
            scroll.contentItem.contentY = 0;
            settings.passwordDialog.open();
            tryCompare(settings.passwordDialog, "opened", true);
            findChild(settings.passwordDialog.contentItem, "currentField").text = "pw";
            findChild(settings.passwordDialog.contentItem, "nextField").text = "short";
            mouseClick(findChild(settings.passwordDialog.contentItem, "saveButton"));
            waitForRendering(settings);
            grabImage(testCase).save(screenGrabDirectory + "/password-" + suffix + ".png");
            settings.passwordDialog.close();
            tryCompare(settings.passwordDialog, "visible", false);
            settings.routingDialog.open();
            tryCompare(settings.routingDialog, "opened", true);
            findChild(settings.routingDialog.contentItem, "domainField").text = "example.com\nexample.org\nnot a domain";
            mouseClick(findChild(settings.routingDialog.contentItem, "saveButton"));
            waitForRendering(settings);
            grabImage(testCase).save(screenGrabDirectory + "/routing-" + suffix + ".png");
            settings.routingDialog.close();
            tryCompare(settings.routingDialog, "visible", false);
            settings.destroy();
        }
        Theme.mode = 0;
    }
}
