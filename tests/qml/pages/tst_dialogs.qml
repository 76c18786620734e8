import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin

// The settings page's two dialogs, opened from the page as the user opens
// them, against the signed-in state.
TestCase {
    id: testCase
    name: "SettingsDialogs"
    when: windowShown
    visible: true
    width: 900
    height: 760

    Component {
        id: pageComponent
        SettingsPage {
            width: testCase.width
            height: testCase.height
        }
    }

    function openFrom(tileName) {
        const page = createTemporaryObject(pageComponent, testCase);
        const tile = findChild(page, tileName);
        verify(tile, tileName);
        waitForRendering(page);
        mouseClick(tile);
        const dialog = tileName === "passwordTile" ? page.passwordDialog : page.routingDialog;
        tryCompare(dialog, "opened", true);
        return {
            "page": page,
            "dialog": dialog
        };
    }

    function field(dialog, name) {
        return findChild(dialog.contentItem, name);
    }

    function activeFocusItem() {
        return testCase.Window.window.activeFocusItem;
    }

    function test_wrongCurrentPasswordKeepsTheDialogOpenWithItsFields() {
        const opened = openFrom("passwordTile");
        const dialog = opened.dialog;
        const current = field(dialog, "currentField");
        const next = field(dialog, "nextField");
        const confirmation = field(dialog, "confirmationField");
        const save = field(dialog, "saveButton");
        compare(save.text, "保存密码");
        current.text = "not-the-password";
        next.text = "a-new-password";
        confirmation.text = "a-new-password";
        mouseClick(save);
        compare(save.text, "正在保存…");
        verify(!save.enabled);
        verify(!current.enabled);
        keyClick(Qt.Key_Escape); // not while saving
        verify(dialog.opened);
        tryCompare(field(dialog, "errorLabel"), "text", "当前密码不正确", 10000);
        verify(dialog.opened);
        compare(current.text, "not-the-password");
        compare(next.text, "a-new-password");
        compare(confirmation.text, "a-new-password");
        compare(save.text, "保存密码");
    }

    function test_aLocalRefusalIsShownInPlace_data() {
        return [{
                "tag": "11 ASCII characters",
                "next": "abcdefghijk",
                "error": "新密码长度须为 12–256 个 UTF-8 字节"
            }, {
                "tag": "4 Chinese characters",
                "next": "密码安全",
                "error": "当前密码不正确"
            },];
    }

    function test_aLocalRefusalIsShownInPlace(data) {
        const dialog = openFrom("passwordTile").dialog;
        field(dialog, "currentField").text = "wrong";
        field(dialog, "nextField").text = data.next;
        field(dialog, "confirmationField").text = data.next;
        mouseClick(field(dialog, "saveButton"));
        // 12 bytes pass the local check and reach the controller.
        tryCompare(field(dialog, "errorLabel"), "text", data.error, 10000);
    }

    function test_escapeClosesEitherDialog_data() {
        return [{
                "tag": "password",
                "tile": "passwordTile"
            }, {
                "tag": "routing lists",
                "tile": "routingListsTile"
            }];
    }

    function test_escapeClosesEitherDialog(data) {
        const opened = openFrom(data.tile);
        keyClick(Qt.Key_Escape);
        tryCompare(opened.dialog, "visible", false);
    }

    function test_aClickOutsideNeverClosesEitherDialog_data() {
        return test_escapeClosesEitherDialog_data();
    }

    function test_aClickOutsideNeverClosesEitherDialog(data) {
        const opened = openFrom(data.tile);
        mouseClick(testCase, 4, 4);
        mouseClick(testCase, testCase.width - 4, testCase.height - 4);
        // A popup that closes stops being opened at once.
        verify(opened.dialog.opened);
    }

    // Each password field's eye button follows its field.
    function test_tabGoesThroughTheFieldsThenTheButtons_data() {
        return [{
                "tag": "password",
                "tile": "passwordTile",
                "order": ["currentField", "eye", "nextField", "eye", "confirmationField", "eye", "cancelButton", "saveButton"]
            }, {
                "tag": "routing lists",
                "tile": "routingListsTile",
                "order": ["domainField", "ipField", "restoreButton", "cancelButton", "saveButton"]
            },];
    }

    function test_tabGoesThroughTheFieldsThenTheButtons(data) {
        const dialog = openFrom(data.tile).dialog;
        tryVerify(() => activeFocusItem() !== null);
        const seen = [];
        for (let i = 0; i < data.order.length; ++i) {
            seen.push(focusName(activeFocusItem()));
            keyClick(Qt.Key_Tab);
        }
        compare(seen, data.order);
    }

    // The named item that holds the focus: a field, a button, or "eye" for
    // a field's visibility button.
    function focusName(item) {
        for (let at = item; at; at = at.parent) {
            if (at.revealed !== undefined && at.toggled !== undefined)
                return "eye";
            if (at.objectName.length > 0)
                return at.objectName;
        }
        return "none";
    }

    function test_aBadListLineIsShownAndTheDialogStays() {
        const opened = openFrom("routingListsTile");
        const dialog = opened.dialog;
        field(dialog, "domainField").text = "example.com\nexample.org\nnot a domain";
        mouseClick(field(dialog, "saveButton"));
        tryCompare(field(dialog, "errorBanner"), "message", "域名列表第 3 行格式无效");
        verify(field(dialog, "errorBanner").visible);
        verify(dialog.opened);
        compare(field(dialog, "domainField").text, "example.com\nexample.org\nnot a domain");
    }

    // A long list shows its first lines whole, above the field's line,
    // whatever the font's leading.
    function test_aLongListShowsWholeLines() {
        const opened = openFrom("routingListsTile");
        const view = field(opened.dialog, "domainField");
        view.text = Array.from({
                "length": 10
            }, (_, i) => "example" + i + ".com").join("\n");
        const area = view.editor;
        tryCompare(area, "lineCount", 10);
        const lineHeight = area.contentHeight / area.lineCount;
        verify(view.height >= view.maxLines * lineHeight + area.topPadding + area.bottomPadding - 0.5, "a field " + view.height + " high for lines " + lineHeight + " apart");
    }

    function test_aChangedPasswordIsConfirmedOnThePage() {
        const opened = openFrom("passwordTile");
        const dialog = opened.dialog;
        field(dialog, "currentField").text = "pw";
        field(dialog, "nextField").text = "密码安全";
        field(dialog, "confirmationField").text = "密码安全";
        mouseClick(field(dialog, "saveButton"));
        tryCompare(dialog, "visible", false, 10000);
        const message = findChild(opened.page, "pageMessage");
        verify(message.visible);
        compare(message.children[0].text, "密码已修改");
    }
}
