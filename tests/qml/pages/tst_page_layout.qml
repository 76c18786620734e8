import QtQuick
import QtTest
import Tavrin

// The scrolling pages inside the dashboard, at the narrow and the wide
// layout: what scrolls stays below the band above the page (the top bar, or
// the wide header), which must look the same however far the page is
// scrolled.
TestCase {
    id: testCase
    name: "PageLayout"
    when: windowShown
    visible: true
    width: 1280
    height: 800

    Component {
        id: dashboardComponent
        Dashboard {
        }
    }

    // How many of every third pixel between `top` and `bottom` across
    // `left`…`right` differ between the two pictures.
    function changedPixels(before, after, left, right, top, bottom) {
        let changed = 0;
        for (let y = top; y < bottom; y += 3) {
            for (let x = left; x < right; x += 3)
                changed += before.pixel(x, y) === after.pixel(x, y) ? 0 : 1;
        }
        return changed;
    }

    // The page's flickable: the usage list, or the settings page's scroll's.
    function flickableOf(dashboard, data) {
        const found = findChild(dashboard, data.flickable);
        return data.page === 1 ? found : found.contentItem;
    }

    function test_aScrolledPageLeavesTheBandAboveItAlone_data() {
        const pages = [{
                "name": "usage",
                "page": 1,
                "flickable": "usageList"
            }, {
                "name": "settings",
                "page": 2,
                "flickable": "settingsScroll"
            }];
        const sizes = [{
                "size": "narrow",
                "width": 820,
                "height": 720
            }, {
                "size": "wide",
                "width": 1280,
                "height": 800
            }];
        const rows = [];
        for (const page of pages) {
            for (const size of sizes)
                rows.push(Object.assign({
                            "tag": page.name + " " + size.size + " " + size.width + "x" + size.height
                        }, page, size));
        }
        return rows;
    }

    function test_aScrolledPageLeavesTheBandAboveItAlone(data) {
        const dashboard = createTemporaryObject(dashboardComponent, testCase, {
                "width": data.width,
                "height": data.height,
                "page": data.page
            });
        waitForRendering(dashboard);
        const flickable = flickableOf(dashboard, data);
        const corner = flickable.mapToItem(dashboard, 0, 0);
        const pageTop = Math.floor(corner.y);
        verify(pageTop > 0);
        const before = grabImage(dashboard);

        // The usage fixture's three rows do not fill the page, so the content
        // is moved as a long page's scroll would move it: 300 pixels past
        // the page's top.
        flickable.contentY = flickable.originY + 300;
        waitForRendering(dashboard);
        verify(flickable.contentItem.mapToItem(dashboard, 0, flickable.originY).y < pageTop - 200);
        const after = grabImage(dashboard);
        compare(changedPixels(before, after, Math.ceil(corner.x), data.width, 0, pageTop), 0);
        // A picture of the scrolled page when TAVRIN_SCREEN_GRABS names a
        // directory.
        if (screenGrabDirectory.length > 0)
            after.save(screenGrabDirectory + "/scrolled-" + data.name + "-" + data.width + "x" + data.height + ".png");
    }
}
