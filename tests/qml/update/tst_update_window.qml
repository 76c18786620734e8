import QtQuick
import QtTest
import Tavrin
import TavrinUpdateTest

// The window as the client loads it, on a build that updates itself: its
// prompt checks once the window has drawn and offers the release.
TestCase {
    name: "UpdateWindow"
    when: windowShown

    function test_theWindowsPromptChecksAfterItsFirstFrameAndOffers() {
        UpdateDriver.publish("0.4.30+60");
        const before = UpdateDriver.metadataRequests();
        const component = Qt.createComponent(UpdateDriver.mainScreenUrl());
        compare(component.status, Component.Ready, component.errorString());
        const window = createTemporaryObject(component, null, {
                "width": 1280,
                "height": 800
            });
        const prompt = findChild(window.contentItem, "updatePrompt");
        verify(prompt.active);
        waitForRendering(window.contentItem);
        tryVerify(() => UpdateDriver.metadataRequests() === before + 1, 5000);
        tryVerify(() => prompt.item.dialog !== null && prompt.item.dialog.opened, 5000);
        compare(findChild(prompt.item.dialog.contentItem, "promptVersion").text, "0.4.30");
        prompt.item.screen.answer(false);
    }
}
