import QtQuick
import QtTest
import Tavrin
import TavrinShellTest

TestCase {
    id: test
    name: "ShellWindow"
    when: windowShown

    // The window as the client loads it.
    function createWindow() {
        const component = Qt.createComponent(ShellDriver.mainScreenUrl());
        compare(component.status, Component.Ready, component.errorString());
        const window = createTemporaryObject(component, null, {
                "width": 1280,
                "height": 800
            });
        waitForRendering(window.contentItem);
        return window;
    }

    function test_theWindowFollowsTheSession() {
        const window = createWindow();
        compare(window.title, "Tamsel群专用VPN");
        const page = findChild(window.contentItem, "zoomedPage");
        verify(findChild(page, "signIn"));
        ShellDriver.startUp();
        const account = findChild(page, "account");
        tryVerify(() => account.enabled);
        account.text = "alice";
        findChild(page, "password").text = "pw";
        mouseClick(findChild(page, "signIn"));
        tryVerify(() => findChild(page, "signIn") === null);
        ShellDriver.signOut();
        tryVerify(() => findChild(page, "signIn") !== null);
    }

    // The window's engine was given no update client: nothing checks and
    // nothing is offered.
    function test_aBuildWithoutUpdatesHasNoPrompt() {
        const window = createWindow();
        const prompt = findChild(window.contentItem, "updatePrompt");
        verify(prompt);
        verify(!prompt.active);
        compare(prompt.item, null);
    }

    function test_at160PercentTheContentIsLaidOut800Wide() {
        const window = createWindow();
        const page = findChild(window.contentItem, "zoomedPage");
        compare(window.pageZoom.zoomPercent, 100);
        compare(page.width, 1280);
        window.pageZoom.zoomPercent = 160;
        compare(page.width, 800);
        compare(page.height, 500);
        compare(page.mapToItem(null, page.width, page.height), Qt.point(1280, 800));
        // Popups, menus and tooltips live in the overlay: zoomed alike.
        compare(window.pageZoom.overlay.width, 800);
        compare(window.pageZoom.overlay.scale, 1.6);
    }

    function test_fieldUnderlinesStayVisibleWhenZoomedOut() {
        const window = createWindow();
        const page = findChild(window.contentItem, "zoomedPage");
        window.pageZoom.zoomPercent = 70;
        const underline = findChild(page, "account").background;
        verify(underline.height * 0.7 >= 1 - 1e-9, "underline " + underline.height);
    }

    function test_ctrlWheelOverTheListZoomsInsteadOfScrolling() {
        const window = createWindow();
        const page = findChild(window.contentItem, "zoomedPage");
        mouseClick(findChild(page, "builtInToggle"));
        const list = findChild(page, "builtInList");
        const scroller = findChild(page, "loginScroller");
        tryVerify(() => scroller.contentHeight > scroller.height);
        scroller.contentY = list.mapToItem(scroller.contentItem, 0, 0).y - 100;
        const start = scroller.contentY;
        mouseWheel(scroller, 200, 300, 0, -120, Qt.NoButton, Qt.ControlModifier);
        compare(window.pageZoom.zoomPercent, 90);
        compare(scroller.contentY, start);
        mouseWheel(scroller, 200, 300, 0, -120);
        tryVerify(() => scroller.contentY > start);
        compare(window.pageZoom.zoomPercent, 90);
    }
}
