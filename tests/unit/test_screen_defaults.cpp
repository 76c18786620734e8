#include <ui/shell/screen_defaults.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QTest>

using namespace tavrin;

class ScreenDefaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A system whose own locale writes numbers another way.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Runs after the German default is set, so the later slots fail unless this call replaces
        // it: German would write 1.234,5.
        applyScreenDefaults();
    }

    void numbersAndDatesReadAsEnglishUnitedStates()
    {
        QCOMPARE(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1,234.5"));
        QCOMPARE(QLocale().monthName(3, QLocale::ShortFormat), QStringLiteral("Mar"));
    }

    // The family the screens name draws Chinese text.
    void theScreenFamilyResolvesToTheChineseFace()
    {
        const QFont font(QStringLiteral("QuorvelSans"));
        // QFontInfo reports the font actually matched, not the one requested.
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Noto Sans CJK SC"));
        const QFontMetrics metrics(font);
        for (const QChar c : QStringLiteral("登录管理端发放的账号记住关闭再打开时继续此设备内置节点目录"))
            QVERIFY2(metrics.inFontUcs4(c.unicode()), qPrintable(QString(c)));
    }

    void theIconFontIsThere() { QVERIFY(QFontDatabase::families().contains(QStringLiteral("Material Icons"))); }

    // The icons come with the module, not from a path only Debian has.
    void theIconFontComesWithTheModule()
    {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(iconFontResource));
        QVERIFY(id >= 0);
        QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{QStringLiteral("Material Icons")});
    }
};

// Font queries need a GUI application, so the guiless main will not do.
QTEST_MAIN(ScreenDefaultsTest)

#include "test_screen_defaults.moc"
