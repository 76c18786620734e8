import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin
import TavrinUpdateTest

// The update tile as the settings page shows it, without a release: check,
// download with its bar, the busy rule and the install with its
// confirmation and hand-over.
TestCase {
    id: testCase
    name: "UpdateTile"
    when: windowShown
    visible: true
    width: 900
    height: 700

    readonly property string installedLine: "INSTALLED 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"

    Component {
        id: tileComponent
        UpdateTile {
            width: 480
        }
    }

    function part(tile, name) {
        return findChild(tile, name);
    }

    function checkedTile(version) {
        UpdateDriver.publish(version);
        const tile = createTemporaryObject(tileComponent, testCase);
        mouseClick(part(tile, "checkButton"));
        tryCompare(part(tile, "updateStatus"), "text", "发现新版本 " + version, 5000);
        return tile;
    }

    function downloadedTile(version) {
        UpdateDriver.forgetPowerShell();
        const tile = checkedTile(version);
        mouseClick(part(tile, "downloadButton"));
        tryCompare(part(tile, "updateStatus"), "text", "安装包校验通过", 5000);
        return tile;
    }

    function test_aFreshTileShowsTheVersionAndOnlyTheCheck() {
        const tile = createTemporaryObject(tileComponent, testCase);
        compare(part(tile, "updateTitle").text, "软件更新");
        compare(part(tile, "currentVersion").text, "当前版本 0.4.17+44");
        verify(!part(tile, "updateStatus").visible);
        verify(!part(tile, "releaseNotes").visible);
        verify(!part(tile, "downloadProgress").visible);
        compare(part(tile, "checkButton").text, "检查更新");
        verify(part(tile, "checkButton").visible);
        verify(!part(tile, "downloadButton").visible);
        verify(!part(tile, "installButton").visible);
        verify(!part(tile, "updateElsewhere").visible);
    }

    function test_aCheckThatFindsNothingNewerSaysSo() {
        UpdateDriver.publish("0.4.17+44");
        const tile = createTemporaryObject(tileComponent, testCase);
        mouseClick(part(tile, "checkButton"));
        compare(part(tile, "updateStatus").text, "正在检查…");
        verify(!part(tile, "checkButton").enabled);
        tryCompare(part(tile, "updateStatus"), "text", "已是最新版本", 5000);
        verify(part(tile, "checkButton").enabled);
        verify(!part(tile, "downloadButton").visible);
    }

    function test_checkThenDownloadEndsReadyToInstall() {
        const tile = checkedTile("0.4.18+45");
        compare(part(tile, "releaseNotes").text, "Faster node tests.");
        compare(part(tile, "downloadButton").text, "下载新版");
        verify(part(tile, "downloadButton").visible);
        mouseClick(part(tile, "downloadButton"));
        compare(part(tile, "updateStatus").text, "正在下载并校验…");
        // Every button waits while the download runs.
        verify(!part(tile, "checkButton").enabled);
        verify(!part(tile, "downloadButton").enabled);
        tryCompare(part(tile, "updateStatus"), "text", "安装包校验通过", 5000);
        verify(!part(tile, "downloadProgress").visible);
        verify(!part(tile, "downloadButton").visible);
        compare(part(tile, "installButton").text, "安装新版");
        verify(part(tile, "installButton").visible);
        verify(part(tile, "installButton").enabled);
        const staged = UpdateDriver.stagingFolders();
        verify(staged > 0);

        // A new check forgets the package; its folder stays on disk.
        mouseClick(part(tile, "checkButton"));
        tryCompare(part(tile, "updateStatus"), "text", "发现新版本 0.4.18+45", 5000);
        verify(!part(tile, "installButton").visible);
        compare(UpdateDriver.stagingFolders(), staged);
    }

    function test_theBarMovesByWholePointsAndAlwaysShowsTheEnd_data() {
        return [{
                "tag": "half a point, then small steps, then past a point",
                "reports": [5, 9, 12, 16],
                "shown": [0.005, 0.005, 0.005, 0.016]
            }, {
                "tag": "completion less than a point on",
                "reports": [995, 1000],
                "shown": [0.995, 1]
            }, {
                "tag": "a download that starts again from zero",
                "reports": [500, 0, 4],
                "shown": [0.5, 0, 0]
            }, {
                "tag": "a report without a total changes nothing",
                "reports": [300, -1],
                "shown": [0.3, 0.3]
            }];
    }

    function test_theBarMovesByWholePointsAndAlwaysShowsTheEnd(data) {
        const tile = createTemporaryObject(tileComponent, testCase);
        const bar = part(tile, "downloadProgress");
        for (let index = 0; index < data.reports.length; ++index) {
            const received = data.reports[index];
            UpdateDriver.reportProgress(tile.screen, received < 0 ? 0 : received, received < 0 ? 0 : 1000);
            verify(bar.visible);
            fuzzyCompare(bar.value, data.shown[index], 1e-9, "after " + received);
        }
    }

    function test_installWaitsForAConnectionOperation_data() {
        return [{
                "tag": "authorizing",
                "phase": 1
            }, {
                "tag": "connecting",
                "phase": 3
            }, {
                "tag": "stopping",
                "phase": 6
            }];
    }

    function test_installWaitsForAConnectionOperation(data) {
        const tile = downloadedTile("0.4.18+45");
        verify(UpdateDriver.setConnectionPhase(data.phase));
        mouseClick(part(tile, "installButton"));
        UpdateDriver.setConnectionPhase(0);
        compare(part(tile, "updateStatus").text, "请等待连接操作完成后再安装");
        verify(!tile.confirmation.visible);
        wait(100);
        verify(!UpdateDriver.powerShellStarted());
    }

    function test_laterInstallsNothing() {
        const tile = downloadedTile("0.4.18+45");
        mouseClick(part(tile, "installButton"));
        tryVerify(() => tile.confirmation.opened);
        compare(tile.confirmation.title, "安装 0.4.18+45");
        compare(findChild(tile.confirmation.footer, "laterButton").text, "稍后");
        compare(findChild(tile.confirmation.footer, "installAndRestartButton").text, "安装并重启");
        mouseClick(findChild(tile.confirmation.footer, "laterButton"));
        tryVerify(() => !tile.confirmation.visible);
        wait(100);
        verify(!UpdateDriver.powerShellStarted());
        compare(part(tile, "updateStatus").text, "安装包校验通过");
        verify(part(tile, "installButton").enabled);
    }

    // Install, then the relaunch step says it is ready, and only then the
    // client ends, with no close guard to cancel it.
    function test_installAndRestartHandsOverToTheRelaunchStep() {
        const tile = downloadedTile("0.4.18+45");
        UpdateDriver.answerPowerShell("exit 0\n" + installedLine + "\n");
        UpdateDriver.answerPowerShell("ready\n", "Relaunch");
        mouseClick(part(tile, "installButton"));
        tryVerify(() => tile.confirmation.opened);
        mouseClick(findChild(tile.confirmation.footer, "installAndRestartButton"));
        tryCompare(part(tile, "updateStatus"), "text", "正在安装并准备重启…");
        verify(!part(tile, "checkButton").enabled);
        tryVerify(() => {
                UpdateDriver.advance(100);
                return UpdateDriver.exitRequests === 1;
            }, 10000);
        const relaunch = UpdateDriver.exitAfter;
        compare(relaunch[relaunch.indexOf("-Action") + 1], "Relaunch");
        compare(relaunch[relaunch.indexOf("-Release") + 1], "0.4.18+45");
        UpdateDriver.forgetPowerShell();
    }

    function test_aFailedStepLeavesTheTileUsableWithItsText_data() {
        return [{
                "tag": "install step fails",
                "answer": "exit 1\n",
                "status": "安装失败，请重新下载更新包或检查磁盘空间。"
            }, {
                "tag": "relaunch step ends before it is ready",
                "answer": "exit 0\n" + installedLine + "\n",
                "status": "无法准备重启，请重新安装更新包。"
            }];
    }

    function test_aFailedStepLeavesTheTileUsableWithItsText(data) {
        const tile = downloadedTile("0.4.18+45");
        UpdateDriver.answerPowerShell(data.answer);
        mouseClick(part(tile, "installButton"));
        tryVerify(() => tile.confirmation.opened);
        mouseClick(findChild(tile.confirmation.footer, "installAndRestartButton"));
        tryVerify(() => !tile.confirmation.visible);
        tryVerify(() => {
                UpdateDriver.advance(100);
                return part(tile, "updateStatus").text === data.status;
            }, 10000);
        verify(UpdateDriver.powerShellStarted());
        compare(UpdateDriver.exitRequests, 0);
        verify(part(tile, "checkButton").enabled);
        verify(part(tile, "installButton").enabled);
    }
}
