import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin
import TavrinUpdateTest

// The update prompt on the manual clock: when it checks, what it offers and
// how often, and the update dialog it opens.
TestCase {
    id: testCase
    name: "UpdatePrompt"
    when: windowShown
    visible: true
    width: 900
    height: 700

    Component {
        id: promptComponent
        UpdatePrompt {
            shownWindow: testCase.Window.window
        }
    }

    // A prompt whose first frame was drawn, once its first check is answered.
    function startedPrompt() {
        const before = UpdateDriver.metadataRequests();
        const prompt = createTemporaryObject(promptComponent, testCase);
        waitForRendering(testCase);
        tryVerify(() => UpdateDriver.metadataRequests() === before + 1, 5000);
        return prompt;
    }

    // Whether `popup` is made and open, or visible at all: the prompt makes
    // its dialogs only once they are needed.
    function isOpened(popup) {
        return popup !== null && popup.opened;
    }
    function isVisible(popup) {
        return popup !== null && popup.visible;
    }

    function field(prompt, name) {
        return findChild(prompt.dialog.contentItem, name) || findChild(prompt.dialog.footer, name);
    }

    // Waits long enough for a dialog that would open after a check.
    function settle() {
        wait(200);
    }

    // Moves the clock to the next check, `since` seconds after the last one;
    // exactly there, as the check's own time limits run on the same clock.
    function nextHour(since) {
        const before = UpdateDriver.metadataRequests();
        UpdateDriver.advance((3600 - (since || 0)) * 1000);
        tryVerify(() => UpdateDriver.metadataRequests() === before + 1, 5000);
    }

    function test_aVersionIsOfferedOnceAndAHigherOneAgain() {
        UpdateDriver.publish("0.4.18+45");
        const prompt = startedPrompt();
        tryVerify(() => isOpened(prompt.dialog), 5000);
        compare(prompt.dialog.title, "发现新版本");
        compare(field(prompt, "promptVersion").text, "0.4.18");
        compare(field(prompt, "promptNotes").text, "Faster node tests.");
        compare(field(prompt, "notNowButton").text, "暂不更新");
        compare(field(prompt, "viewUpdateButton").text, "查看更新");
        mouseClick(field(prompt, "notNowButton"));
        tryVerify(() => !isVisible(prompt.dialog));

        // An hour later the same version is found and not offered again.
        nextHour();
        settle();
        verify(!prompt.screen.asking);
        verify(!isVisible(prompt.dialog));
        UpdateDriver.publish("0.4.19+46");
        nextHour();
        tryVerify(() => isOpened(prompt.dialog), 5000);
        compare(field(prompt, "promptVersion").text, "0.4.19");
        keyClick(Qt.Key_Escape);
        tryVerify(() => !isVisible(prompt.dialog));
    }

    function test_noCheckRunsBeforeTheHourIsUp() {
        UpdateDriver.publish("0.4.20+47");
        const prompt = startedPrompt();
        const checks = UpdateDriver.metadataRequests();
        tryVerify(() => isOpened(prompt.dialog), 5000);
        prompt.screen.answer(false);
        UpdateDriver.advance(3599 * 1000);
        // Coming back to the front does not check either.
        UpdateDriver.hideWindow();
        UpdateDriver.showWindow();
        settle();
        compare(UpdateDriver.metadataRequests(), checks);
        UpdateDriver.advance(1000);
        tryVerify(() => UpdateDriver.metadataRequests() === checks + 1, 5000);
    }

    function test_aReleaseFoundWhileHiddenIsOfferedOnReturnWithoutACheck() {
        UpdateDriver.publish("0.4.21+48");
        UpdateDriver.hideWindow();
        const prompt = startedPrompt();
        const checks = UpdateDriver.metadataRequests();
        settle();
        verify(!prompt.screen.asking);
        // Nothing offered yet: neither dialog is made.
        compare(prompt.dialog, null);
        compare(prompt.desktopUpdate, null);
        UpdateDriver.showWindow();
        tryVerify(() => isOpened(prompt.dialog), 5000);
        compare(field(prompt, "promptVersion").text, "0.4.21");
        compare(UpdateDriver.metadataRequests(), checks);
        prompt.screen.answer(false);
    }

    function test_anOfferThatCannotBeOpenedIsAPassingMessageAndOfferedAgain() {
        // Valid for two minutes: expired by the time the user answers.
        UpdateDriver.publish("0.4.22+49", 4096, 120);
        const prompt = startedPrompt();
        tryVerify(() => isOpened(prompt.dialog), 5000);
        UpdateDriver.advance(300 * 1000);
        mouseClick(field(prompt, "viewUpdateButton"));
        tryCompare(prompt.screen, "message", "更新清单已过期，请重新检查。");
        verify(findChild(prompt, "promptMessage").visible);
        verify(!isVisible(prompt.desktopUpdate));
        UpdateDriver.advance(4000);
        compare(prompt.screen.message, "");
        UpdateDriver.publish("0.4.22+49");
        nextHour(304);
        tryVerify(() => isOpened(prompt.dialog), 5000);
        prompt.screen.answer(false);
    }

    function test_viewOpensTheUpdateDialogWithTheRelease() {
        UpdateDriver.publish("0.4.23+50");
        const prompt = startedPrompt();
        tryVerify(() => isOpened(prompt.dialog), 5000);
        mouseClick(field(prompt, "viewUpdateButton"));
        const dialog = prompt.desktopUpdate;
        tryVerify(() => dialog.opened && dialog.tile !== null, 5000);
        compare(dialog.tile.width, 480);
        const tile = dialog.tile;
        compare(findChild(tile, "updateTitle").text, "软件更新");
        compare(findChild(tile, "releaseNotes").text, "Faster node tests.");
        verify(findChild(tile, "downloadButton").visible);
        verify(!findChild(tile, "installButton").visible);
        compare(findChild(dialog.footer, "closeUpdateButton").text, "关闭");
        mouseClick(findChild(dialog.footer, "closeUpdateButton"));
        tryVerify(() => !dialog.visible && dialog.tile === null);
    }

    function test_closingTheUpdateDialogCancelsItsDownload() {
        UpdateDriver.publish("0.4.24+51", 8 * 1024 * 1024);
        UpdateDriver.stallDownloads();
        const prompt = startedPrompt();
        tryVerify(() => isOpened(prompt.dialog), 5000);
        prompt.screen.answer(true);
        const dialog = prompt.desktopUpdate;
        tryVerify(() => dialog.opened && dialog.tile !== null, 5000);
        const staged = UpdateDriver.stagingFolders();
        mouseClick(findChild(dialog.tile, "downloadButton"));
        tryCompare(findChild(dialog.tile, "updateStatus"), "text", "正在下载并校验…");
        tryVerify(() => UpdateDriver.stagingFolders() === staged + 1 && UpdateDriver.openConnections() > 0, 5000);
        mouseClick(findChild(dialog.footer, "closeUpdateButton"));
        tryVerify(() => dialog.tile === null);
        tryVerify(() => UpdateDriver.stagingFolders() === staged, 5000);
        tryVerify(() => UpdateDriver.openConnections() === 0, 5000);
    }
}
