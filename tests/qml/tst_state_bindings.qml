import QtQuick
import QtTest
import Tavrin
import TavrinTest

TestCase {
    name: "StateBindings"
    when: windowShown

    Component {
        id: noticeBar
        NoticeBar {
        }
    }

    Text {
        id: filterText
        text: "filter " + VpnState.catalog.filter
    }

    function test_aConcernBindingFollowsTheStateNotification() {
        compare(filterText.text, "filter 0");
        VpnState.setFilter(3);
        compare(filterText.text, "filter 3");
        VpnState.setFilter(99); // not a filter: nothing changes
        compare(filterText.text, "filter 3");
        VpnState.setFilter(0);
    }

    function test_theNoticeBarShowsTheNoticeOnceThereIsOne() {
        const bar = createTemporaryObject(noticeBar, this);
        compare(bar.text, "");
        StateDriver.failToSaveRoutingPreset();
        tryCompare(bar, "text", "无法保存路由模式，请检查本机应用存储权限。");
    }
}
