import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin
import TavrinUpdateTest

// Pictures of the update prompt, the update dialog and the tile in each of
// its states, light and dark, for looking at by eye (TAVRIN_SCREEN_GRABS).
TestCase {
    id: testCase
    name: "UpdateGrabs"
    when: windowShown
    visible: true
    width: 900
    height: 640

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    Component {
        id: promptComponent
        UpdatePrompt {
            shownWindow: testCase.Window.window
        }
    }
    Component {
        id: tileComponent
        Item {
            anchors.fill: parent
            readonly property alias tile: tile
            UpdateTile {
                id: tile
                x: 40
                y: 40
                width: 480
            }
        }
    }

    function grab(name, suffix) {
        waitForRendering(testCase);
        wait(300); // popups fade in
        grabImage(testCase).save(screenGrabDirectory + "/" + name + "-" + suffix + ".png");
    }

    function test_grabTheUpdateScreens() {
        if (screenGrabDirectory.length === 0)
            skip("TAVRIN_SCREEN_GRABS is not set");
        UpdateDriver.publish("0.4.18+45");
        for (const mode of [1, 2]) {
            Theme.mode = mode;
            const suffix = mode === 1 ? "light" : "dark";
            const prompt = createTemporaryObject(promptComponent, testCase);
            tryVerify(() => prompt.dialog !== null && prompt.dialog.opened, 5000);
            grab("prompt", suffix);
            prompt.screen.answer(true);
            tryVerify(() => prompt.desktopUpdate !== null && prompt.desktopUpdate.opened && prompt.desktopUpdate.tile !== null, 5000);
            grab("update-dialog", suffix);
            prompt.destroy();
            wait(300);
            const holder = createTemporaryObject(tileComponent, testCase);
            const tile = holder.tile;
            grab("tile-idle", suffix);
            mouseClick(findChild(tile, "checkButton"));
            tryCompare(findChild(tile, "updateStatus"), "text", "发现新版本 0.4.18+45", 5000);
            grab("tile-found", suffix);
            UpdateDriver.reportProgress(tile.screen, 420, 1000);
            grab("tile-downloading", suffix);
            mouseClick(findChild(tile, "downloadButton"));
            tryCompare(findChild(tile, "updateStatus"), "text", "安装包校验通过", 5000);
            grab("tile-downloaded", suffix);
            mouseClick(findChild(tile, "installButton"));
            tryVerify(() => tile.confirmation.opened);
            grab("tile-confirmation", suffix);
            UpdateDriver.answerPowerShell("exit 1\n");
            mouseClick(findChild(tile.confirmation.footer, "installAndRestartButton"));
            tryCompare(findChild(tile, "updateStatus"), "text", "安装失败，请重新下载更新包或检查磁盘空间。", 10000);
            grab("tile-failed", suffix);
            holder.destroy();
            wait(100);
        }
        Theme.mode = 0;
    }
}
