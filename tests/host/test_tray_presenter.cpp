// What the tray icon shows of the connection, and its menu.

#include <connection_client.h>
#include <test_ca.h>

#include <ui/shell/tray_presenter.h>

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;

// Checks what the tray shows for a connection, reading the presenter directly instead of a real
// panel. The menu is compared as flattened text, while the tip and icon are read before
// connecting, once connected and, for the tip, again after disconnecting.
class TrayPresenterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trustTestCertificateAuthority(); }

    void theMenuKeepsItsIdsTextsAndOrder()
    {
        QStringList seen;
        // An entry with id 0 becomes "-". The space before the page stays when the page is empty,
        // hence two spaces in "1 打开主窗口  default" and one trailing after the last entry.
        for (const TrayMenuEntry &entry : TrayPresenter::menuEntries())
            seen << (entry.id
                         ? QStringLiteral("%1 %2 %3%4")
                               .arg(entry.id)
                               .arg(entry.text, entry.page, entry.isDefault ? QStringLiteral(" default") : QString())
                         : QStringLiteral("-"));
        QCOMPARE(
            seen,
            (QStringList{QStringLiteral("1 打开主窗口  default"), QStringLiteral("-"),
                         QStringLiteral("3 连接 connection"), QStringLiteral("4 用量 usage"),
                         QStringLiteral("5 设置 settings"), QStringLiteral("-"), QStringLiteral("2 断开并退出 ")}));
    }

    // The tip and the icon follow the connection, and name the node in use.
    void theTipAndIconFollowTheConnection()
    {
        ConnectionClient c({"tokyo-1"});
        TrayPresenter presenter;
        int changes = 0;
        QObject::connect(&presenter, &TrayPresenter::changed, [&changes] { ++changes; });
        // The presenter is declared after the client, so it is destroyed first, while the state it
        // was pointed at still exists.
        presenter.setState(&c.state());
        QCOMPARE(presenter.toolTip(), QStringLiteral("Tamsel群专用VPN · 未连接"));
        QVERIFY(!presenter.connected());
        const QImage greys = presenter.iconImage(32);

        QVERIFY(connectTo(c, "tokyo-1"));
        QVERIFY(changes > 1);
        QCOMPARE(presenter.toolTip(), QStringLiteral("Tamsel群专用VPN · 已连接 tokyo-1"));
        QVERIFY(presenter.connected());
        const QImage colours = presenter.iconImage(32);
        // The logo's red disc in colour, the same disc grey when not connected.
        const QColor centre = colours.pixelColor(7, 16);
        // A grey pixel has equal red and green and fails here; with red at 200, green must be
        // below 140.
        QVERIFY(centre.red() > centre.green() + 60);
        const QColor grey = greys.pixelColor(7, 16);
        QCOMPARE(grey.red(), grey.green());
        QCOMPARE(grey.alpha(), centre.alpha());

        c.state().startOperation(c.state().disconnect());
        // The disconnect runs as an operation, so the phase is awaited before the tip is read.
        QVERIFY(runUntil(c, [&] { return c.state().connection().phase() == ConnectionPhase::disconnected; }));
        QCOMPARE(presenter.toolTip(), QStringLiteral("Tamsel群专用VPN · 未连接"));
    }

    void withoutAStateTheTipIsTheName()
    {
        // With setState never called, the tip has no " · " and status part.
        const TrayPresenter presenter;
        QCOMPARE(presenter.toolTip(), QStringLiteral("Tamsel群专用VPN"));
    }
};

QTEST_MAIN(TrayPresenterTest)

#include "test_tray_presenter.moc"
