import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin
import TavrinShellTest

TestCase {
    id: test
    name: "LoginScreen"
    when: windowShown
    visible: true // the screens under test are its children
    width: 800
    height: 900

    Component {
        id: screenComponent
        LoginScreen {
            width: test.width
            height: test.height
        }
    }

    function part(screen, name) {
        const found = findChild(screen, name);
        verify(found, name);
        return found;
    }

    function inputs(screen) {
        return ["account", "password", "eye", "remember", "signIn"].map(name => part(screen, name));
    }

    function typeInto(field, text) {
        field.forceActiveFocus();
        field.selectAll();
        keySequence(StandardKey.Delete);
        for (const c of text)
            keyClick(c);
    }

    // Runs first: the state is not started before it.
    function test_0_startingUpThenSigningInDisablesEverything() {
        const screen = createTemporaryObject(screenComponent, test);
        const button = part(screen, "signIn");
        compare(button.text, "正在检查登录状态");
        for (const input of inputs(screen))
            verify(!input.enabled, input.objectName);
        ShellDriver.startUp();
        tryCompare(button, "text", "登录");
        for (const input of inputs(screen))
            verify(input.enabled, input.objectName);
        ShellDriver.slowDownNextLogin();
        typeInto(part(screen, "account"), "alice");
        typeInto(part(screen, "password"), "pw");
        mouseClick(button);
        compare(button.text, "正在登录");
        for (const input of inputs(screen))
            verify(!input.enabled, input.objectName);
        tryCompare(button, "text", "登录");
    }

    function test_aFailedLoginKeepsTheAccountAndEmptiesThePassword() {
        const screen = createTemporaryObject(screenComponent, test);
        const account = part(screen, "account");
        const password = part(screen, "password");
        const banner = part(screen, "notice");
        tryVerify(() => account.enabled);
        typeInto(account, "alice");
        typeInto(password, "wrong");
        const eye = part(screen, "eye");
        compare(eye.ToolTip.text, "显示密码");
        mouseClick(eye);
        compare(password.echoMode, TextInput.Normal);
        compare(eye.ToolTip.text, "隐藏密码");
        mouseClick(part(screen, "signIn"));
        compare(password.text, "");
        compare(password.echoMode, TextInput.Password);
        tryVerify(() => account.enabled);
        compare(account.text, "alice");
        compare(password.text, "");
        verify(banner.visible);
        verify(banner.message.length > 0);
        compare(banner.message, VpnState.notice);
    }

    function test_enterSignsInOnlyWhenUsable() {
        const screen = createTemporaryObject(screenComponent, test);
        const password = part(screen, "password");
        tryVerify(() => password.enabled);
        const before = ShellDriver.loginRequests();
        typeInto(part(screen, "account"), "alice");
        ShellDriver.slowDownNextLogin();
        typeInto(password, "wrong");
        keyClick(Qt.Key_Return);
        verify(!password.enabled);
        tryVerify(() => ShellDriver.loginRequests() === before + 1);
        // Neither a key nor the field's own signal starts another login
        // while this one runs.
        keyClick(Qt.Key_Return);
        password.accepted();
        tryVerify(() => password.enabled);
        compare(ShellDriver.loginRequests(), before + 1);

        // An empty password stops at the form.
        password.forceActiveFocus();
        keyClick(Qt.Key_Return);
        compare(part(screen, "passwordError").text, "请输入密码");
        // A login that starts disables the form before the key returns.
        verify(password.enabled);
        compare(ShellDriver.loginRequests(), before + 1);
        typeInto(password, "pw");
        keyClick(Qt.Key_Return);
        tryVerify(() => VpnState.session.signedIn);
        compare(ShellDriver.loginRequests(), before + 2);
        ShellDriver.signOut();
        tryVerify(() => !VpnState.session.signedIn);
    }

    function test_tabGoesThroughTheFormInOrder() {
        const screen = createTemporaryObject(screenComponent, test);
        const order = inputs(screen);
        tryVerify(() => order[0].enabled);
        order[0].forceActiveFocus();
        for (let i = 1; i < order.length; ++i) {
            keyClick(Qt.Key_Tab);
            verify(order[i].activeFocus, order[i].objectName);
        }
    }
}
