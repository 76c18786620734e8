/*
 * Sends method calls over an in-process messenger and checks that they come out as page requests.
 * A call passes from the channel through the messenger to the navigation object, which emits a
 * page index while it is being served. Each test builds its own messenger, so no handler is left
 * over from another. The last test starts serving from QML, the others from C++.
 */
#include <run_task.h>

#include <support/method_channel.h>
#include <ui/shell/tray_navigation.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;

// The tray's calls as the host sends them, through a real messenger.
class TrayNavigationTest : public QObject {
    Q_OBJECT

private slots:
    void navigateAsksForTheNamedPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("index"); // -1: nothing asked
        QTest::newRow("connection") << "connection" << 0;
        QTest::newRow("usage") << "usage" << 1;
        QTest::newRow("settings") << "settings" << 2;
        QTest::newRow("unknown page") << "nodes" << -1;
        QTest::newRow("case matters") << "Usage" << -1;
    }

    void navigateAsksForTheNamedPage()
    {
        QFETCH(QString, page);
        QFETCH(int, index);
        BinaryMessenger messenger;
        TrayNavigation navigation(&messenger);
        QSignalSpy asked(&navigation, &TrayNavigation::pageRequested);
        // Must come before the call: until it is served, nothing answers on the channel.
        navigation.serve(true);
        MethodChannel tray(messenger, QString::fromLatin1(TrayNavigation::channelName));
        runTask(tray.invokeMethod(QStringLiteral("navigate"), page));
        // An unknown page emits nothing, yet the call itself completes; a failure would leave
        // runTask as an exception and fail the row.
        QCOMPARE(asked.size(), index < 0 ? 0 : 1);
        if (index >= 0)
            QCOMPARE(asked.first().first().toInt(), index);
    }

    void otherMethodsAndAnEndedDashboardAreNotImplemented()
    {
        BinaryMessenger messenger;
        TrayNavigation navigation(&messenger);
        MethodChannel tray(messenger, QString::fromLatin1(TrayNavigation::channelName));
        navigation.serve(true);
        // An unknown method is refused even while served, unlike an unknown page.
        QVERIFY_THROWS_EXCEPTION(MissingPluginFailure, runTask(tray.invokeMethod(QStringLiteral("show"))));
        // Ending the service withdraws the handler, so even a valid page is refused from here on.
        navigation.serve(false);
        QVERIFY_THROWS_EXCEPTION(MissingPluginFailure,
                                 runTask(tray.invokeMethod(QStringLiteral("navigate"), QStringLiteral("usage"))));
    }

    // The screens name the singleton; the one they reach must be the
    // host's, over its messenger, or the tray's pages reach nobody.
    void theScreensServeTheProvidedNavigation()
    {
        BinaryMessenger messenger;
        // Declared before the engine and so destroyed after it, since the engine's screens use
        // this object.
        TrayNavigation navigation(&messenger);
        QSignalSpy asked(&navigation, &TrayNavigation::pageRequested);
        QQmlEngine engine;
        // Comes before any screen is created, so that the name already leads to this object when
        // the screen first uses it.
        TrayNavigation::provideTo(engine, navigation);
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent screen(&engine);
        screen.setData("import QtQml\nimport Tavrin\nQtObject { Component.onCompleted: TrayNavigation.serve(true) }",
                       QUrl(QStringLiteral("qrc:/screen.qml")));
        // Component.onCompleted runs inside create(), so serving has begun by the time the call
        // below is sent. A null result means the QML did not load, and errorString says why.
        const std::unique_ptr<QObject> served(screen.create());
        QVERIFY2(served, qPrintable(screen.errorString()));
        MethodChannel tray(messenger, QString::fromLatin1(TrayNavigation::channelName));
        runTask(tray.invokeMethod(QStringLiteral("navigate"), QStringLiteral("settings")));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(TrayNavigationTest)
#include "test_tray_navigation.moc"
