#include <ui/shell/page_zoom.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

using namespace tavrin;

Q_DECLARE_METATYPE(ZoomKey)

namespace {

// An item that takes every wheel event it is given, as a list would.
class WheelTaker : public QQuickItem {
public:
    explicit WheelTaker(QQuickItem *parent) : QQuickItem(parent) { setAcceptedMouseButtons(Qt::AllButtons); }
    int received = 0;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        ++received;
        event->accept();
    }
};

struct KeyPress {
    int key;
    Qt::KeyboardModifiers modifiers;
};

} // namespace

Q_DECLARE_METATYPE(QList<KeyPress>)
Q_DECLARE_METATYPE(QList<int>)

class PageZoomTest : public QObject {
    Q_OBJECT

    // A window of 1280 × 800 whose page is zoomed.
    struct Window {
        QQuickWindow window;
        QQuickItem *page = new QQuickItem(window.contentItem());
        WheelTaker *list = new WheelTaker(page);
        PageZoom zoom;

        Window()
        {
            window.resize(1280, 800);
            window.contentItem()->setSize(QSizeF(1280, 800));
            list->setSize(QSizeF(400, 400));
            zoom.setWindow(&window);
            zoom.setContent(page);
        }
    };

    static void send(Window &w, QPoint angle, Qt::KeyboardModifiers modifiers)
    {
        QWheelEvent event(QPointF(100, 100), QPointF(100, 100), QPoint(), angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&w.window, &event);
    }

private slots:
    void theKeyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<ZoomKey>("action");
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
        QTest::newRow("ctrl =") << int(Qt::Key_Equal) << ctrl << ZoomKey::zoomIn;
        QTest::newRow("ctrl shift =") << int(Qt::Key_Equal) << (ctrl | shift) << ZoomKey::zoomIn;
        QTest::newRow("ctrl +") << int(Qt::Key_Plus) << ctrl << ZoomKey::zoomIn;
        // What Qt reports for Shift and "=" on a US layout.
        QTest::newRow("ctrl shift +") << int(Qt::Key_Plus) << (ctrl | shift) << ZoomKey::zoomIn;
        QTest::newRow("ctrl keypad +") << int(Qt::Key_Plus) << (ctrl | keypad) << ZoomKey::zoomIn;
        QTest::newRow("ctrl shift keypad +") << int(Qt::Key_Plus) << (ctrl | shift | keypad) << ZoomKey::none;
        QTest::newRow("ctrl -") << int(Qt::Key_Minus) << ctrl << ZoomKey::zoomOut;
        QTest::newRow("ctrl keypad -") << int(Qt::Key_Minus) << (ctrl | keypad) << ZoomKey::zoomOut;
        QTest::newRow("ctrl shift -") << int(Qt::Key_Minus) << (ctrl | shift) << ZoomKey::none;
        QTest::newRow("ctrl 0") << int(Qt::Key_0) << ctrl << ZoomKey::reset;
        QTest::newRow("ctrl keypad 0") << int(Qt::Key_0) << (ctrl | keypad) << ZoomKey::reset;
        QTest::newRow("ctrl shift 0") << int(Qt::Key_0) << (ctrl | shift) << ZoomKey::none;
        QTest::newRow("= alone") << int(Qt::Key_Equal) << Qt::KeyboardModifiers() << ZoomKey::none;
        QTest::newRow("ctrl alt =") << int(Qt::Key_Equal) << (ctrl | Qt::AltModifier) << ZoomKey::none;
        QTest::newRow("ctrl windows -") << int(Qt::Key_Minus) << (ctrl | Qt::MetaModifier) << ZoomKey::none;
        QTest::newRow("ctrl 1") << int(Qt::Key_1) << ctrl << ZoomKey::none;
    }

    void theKeyTable()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(ZoomKey, action);
        QCOMPARE(zoomKeyFor(key, modifiers), action);
    }

    void keysStepWithinTheRange_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("percent");
        QTest::newRow("five in") << 100 << int(Qt::Key_Equal) << 5 << 150;
        QTest::newRow("six in") << 100 << int(Qt::Key_Equal) << 6 << 160;
        QTest::newRow("in stops at 160") << 100 << int(Qt::Key_Equal) << 9 << 160;
        QTest::newRow("three out") << 100 << int(Qt::Key_Minus) << 3 << 70;
        QTest::newRow("out stops at 70") << 100 << int(Qt::Key_Minus) << 5 << 70;
        QTest::newRow("reset from 160") << 160 << int(Qt::Key_0) << 1 << 100;
        QTest::newRow("reset from 70") << 70 << int(Qt::Key_0) << 1 << 100;
    }

    void keysStepWithinTheRange()
    {
        Window w;
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, presses);
        w.zoom.setZoom(start);
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(&w.window, Qt::Key(key), Qt::ControlModifier);
        QFETCH(int, percent);
        QCOMPARE(w.zoom.zoomPercent(), percent);
    }

    // A divider stays at least one screen pixel thick: 1 / scale units below
    // 100 %, never less than 1 unit above.
    void aHairlineStaysOneScreenPixel_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("units");
        QTest::newRow("70 %") << 70 << 100.0 / 70;
        QTest::newRow("90 %") << 90 << 100.0 / 90;
        QTest::newRow("100 %") << 100 << 1.0;
        QTest::newRow("160 %") << 160 << 1.0;
    }

    void aHairlineStaysOneScreenPixel()
    {
        QFETCH(int, percent);
        QFETCH(double, units);
        PageZoom zoom;
        zoom.setZoom(percent);
        QCOMPARE(zoom.hairline(), units);
        QVERIFY(zoom.hairline() * percent / 100 >= 1.0 - 1e-9);
    }

    void wheelNotchesAddUp_data()
    {
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("classic wheel") << QList<int>{120, 120, -120} << QList<int>{1, 1, -1};
        QTest::newRow("touchpad") << QList<int>{40, 40, 40, 40} << QList<int>{0, 0, 1, 0};
        QTest::newRow("fast flick") << QList<int>{360} << QList<int>{3};
        QTest::newRow("turned back") << QList<int>{100, -60, -60} << QList<int>{0, 0, -1};
    }

    void wheelNotchesAddUp()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(QList<int>, steps);
        WheelSteps wheel;
        QList<int> taken;
        for (int delta : deltas)
            taken.append(wheel.take(delta));
        QCOMPARE(taken, steps);
    }

    void ctrlWheelZoomsInsteadOfScrolling_data()
    {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("scrolled");
        QTest::newRow("away from the user") << QPoint(0, 120) << Qt::KeyboardModifiers(Qt::ControlModifier) << 110 << 0;
        QTest::newRow("towards the user") << QPoint(0, -120) << Qt::KeyboardModifiers(Qt::ControlModifier) << 90 << 0;
        QTest::newRow("part of a notch") << QPoint(0, 30) << Qt::KeyboardModifiers(Qt::ControlModifier) << 100 << 0;
        QTest::newRow("horizontal only") << QPoint(120, 0) << Qt::KeyboardModifiers(Qt::ControlModifier) << 100 << 1;
        QTest::newRow("without ctrl") << QPoint(0, 120) << Qt::KeyboardModifiers() << 100 << 1;
    }

    void ctrlWheelZoomsInsteadOfScrolling()
    {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QFETCH(QPoint, angle);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        send(w, angle, modifiers);
        QFETCH(int, percent);
        QFETCH(int, scrolled);
        QCOMPARE(w.zoom.zoomPercent(), percent);
        QCOMPARE(w.list->received, scrolled);
    }

    void thePageIsLaidOutSmallerAndDrawnToFill()
    {
        Window w;
        w.zoom.setZoom(160);
        QCOMPARE(w.page->size(), QSizeF(800, 500));
        QCOMPARE(w.page->scale(), 1.6);
        QCOMPARE(w.page->mapToScene(QPointF(800, 500)), QPointF(1280, 800));
        // Whatever else sizes the page, it is fitted again.
        w.page->setWidth(1280);
        QCOMPARE(w.page->width(), 800.0);
        w.window.contentItem()->setWidth(640);
        QCOMPARE(w.page->width(), 400.0);
    }
};

QTEST_MAIN(PageZoomTest)

#include "test_page_zoom.moc"
