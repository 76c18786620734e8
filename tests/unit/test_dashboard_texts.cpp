/*
 * Tests the Chinese texts shown around connecting: each connection mode's label, the question
 * asked before a connection, and the TUN tooltip for each kind of elevation prompt. Both tests
 * feed an enum value from a table to a text function and compare the wording exactly, so a change
 * of wording needs a change here. An empty title in the table stands for a mode that asks nothing.
 */
#include <ui/dashboard/dashboard_texts.h>
#include <ui/text/connection_mode_text.h>

#include <QTest>

using namespace tavrin;

// The enum is a column type below, and QTest::addColumn accepts only types known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(tavrin::platform::ElevationPrompt)

class DashboardTextsTest : public QObject {
    Q_OBJECT
private slots:
    // Only the modes that change the computer beyond this app ask first,
    // each with its own question and its own yes.
    void questionBeforeAConnection_data()
    {
        // The mode travels as int, which needs no registration, and is cast back in the test slot.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("accept");
        QTest::newRow("local proxy") << int(ConnectionMode::localProxy) << "不改变系统代理"
                                     << ""
                                     << "";
        QTest::newRow("system proxy") << int(ConnectionMode::systemProxy) << "自动配置系统代理"
                                      << "启用当前用户系统代理？"
                                      << "连接";
        // PAC has a label of its own but shares title and button with the system proxy.
        QTest::newRow("pac") << int(ConnectionMode::pac) << "PAC 模式"
                             << "启用当前用户系统代理？"
                             << "连接";
        QTest::newRow("tunnel") << int(ConnectionMode::tunnel) << "系统 VPN"
                                << "连接 Windows TUN？"
                                << "我在本机控制台，继续";
    }
    void questionBeforeAConnection()
    {
        QFETCH(int, mode);
        QFETCH(QString, label);
        QFETCH(QString, title);
        QFETCH(QString, accept);
        QCOMPARE(connectionModeLabel(ConnectionMode(mode)), label);
        const auto question = connectionQuestion(ConnectionMode(mode));
        // Checks in both directions: a question where none is expected fails just as a lacking one
        // does.
        QCOMPARE(question.has_value(), !title.isEmpty());
        if (question) {
            QCOMPARE(question->title, title);
            QCOMPARE(question->accept, accept);
            // The body is only required to exist; its wording is not fixed here.
            QVERIFY(!question->text.isEmpty());
        }
    }

    // The switch promises a prompt only where the build has one.
    void theTunTooltipPromisesOnlyWhatTheBuildCanDo_data()
    {
        QTest::addColumn<platform::ElevationPrompt>("prompt");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("the system's prompt")
            << platform::ElevationPrompt::system << "点击启用 TUN，Windows 会在需要时请求管理员权限";
        QTest::newRow("the build's launcher")
            << platform::ElevationPrompt::launcher << "点击启用 TUN，系统会在需要时请求管理员权限";
        QTest::newRow("no way to ask") << platform::ElevationPrompt::none << "TUN 需要以管理员权限启动客户端";
    }
    void theTunTooltipPromisesOnlyWhatTheBuildCanDo()
    {
        QFETCH(platform::ElevationPrompt, prompt);
        QFETCH(QString, tooltip);
        QCOMPARE(tunOffTooltipText(prompt), tooltip);
    }
};

QTEST_GUILESS_MAIN(DashboardTextsTest)

#include "test_dashboard_texts.moc"
