/*
 * Checks the colours of the light and dark themes, how a palette chooses between them, and how
 * strongly a control is tinted by its state. The first test reads the colour tables directly. The
 * next two drive a palette through its mode and the system's brightness, then read the colours
 * back by property name, so they cover the binding surface as well as the table. The last calls a
 * static function and needs no palette. Data slots feed one row at a time to the slot of the same
 * name.
 */
#include <ui/theme/theme_palette.h>

#include <QSignalSpy>
#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

using Mode = ThemePalette::Mode;

class ThemePaletteTest : public QObject {
    Q_OBJECT
private slots:
    void brandColoursOfEachBrightness_data();
    void brandColoursOfEachBrightness();
    void theModeChoosesTheBrightness_data();
    void theModeChoosesTheBrightness();
    void onlyARealChangeIsAnnounced();
    void theStrongestStateWashesTheControl_data();
    void theStrongestStateWashesTheControl();
};

// Exact values with alpha first, in the order in which the test below collects them; a colour
// moved in one list has to move in the other.
void ThemePaletteTest::brandColoursOfEachBrightness_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QList<QRgb>>("brand");
    // primary, on primary, surface, on surface, surface container low, outline variant
    QTest::newRow("light") << false
                           << QList<QRgb>{0xFFB01030, 0xFFFFFFFF, 0xFFF8F5F3, 0xFF2F2426, 0xFFFFFFFF, 0xFFE8DEDF};
    QTest::newRow("dark") << true
                          << QList<QRgb>{0xFFFFAFC2, 0xFF471020, 0xFF211C20, 0xFFF7E6EA, 0xFF2E2229, 0xFF514249};
}

void ThemePaletteTest::brandColoursOfEachBrightness()
{
    QFETCH(bool, dark);
    const ThemeColors &colors = themeColors(dark);
    const QList<QRgb> actual{colors.primary.rgba(),   colors.onPrimary.rgba(),           colors.surface.rgba(),
                             colors.onSurface.rgba(), colors.surfaceContainerLow.rgba(), colors.outlineVariant.rgba()};
    QFETCH(QList<QRgb>, brand);
    QCOMPARE(actual, brand);
    // The passed green stays readable on the page: darker than the surface
    // in the light theme, lighter in the dark one.
    QCOMPARE(colors.passed.lightness() < colors.surface.lightness(), !dark);
    // Equal colours would make anything drawn in the error colour vanish on its container.
    QVERIFY(colors.errorContainer != colors.error);
    // The style's own dim lightens a dark page; the theme's darkens both.
    const auto blend = [&colors](int surface, int scrim) {
        // Ordinary alpha blending of one channel in whole numbers: alpha 0 gives the surface, 255
        // the scrim. A surface channel of 33 under a black scrim of alpha 128 gives 33 * 127 / 255
        // = 16.
        return (scrim * colors.scrim.alpha() + surface * (255 - colors.scrim.alpha())) / 255;
    };
    // With alpha 0 the blend returns the surface itself and the three checks below would fail too;
    // this one names the cause.
    QVERIFY(colors.scrim.alpha() > 0);
    QVERIFY(blend(colors.surface.red(), colors.scrim.red()) < colors.surface.red());
    QVERIFY(blend(colors.surface.green(), colors.scrim.green()) < colors.surface.green());
    QVERIFY(blend(colors.surface.blue(), colors.scrim.blue()) < colors.surface.blue());
}

void ThemePaletteTest::theModeChoosesTheBrightness_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("systemDark");
    QTest::addColumn<bool>("dark");
    QTest::newRow("system, light") << Mode::system << false << false;
    QTest::newRow("system, dark") << Mode::system << true << true;
    QTest::newRow("light on a dark system") << Mode::light << true << false;
    QTest::newRow("dark on a light system") << Mode::dark << false << true;
}

void ThemePaletteTest::theModeChoosesTheBrightness()
{
    ThemePalette palette;
    // A new palette follows the system until a mode is set.
    QCOMPARE(palette.mode(), Mode::system);
    QFETCH(Mode, mode);
    palette.setMode(mode);
    QFETCH(bool, systemDark);
    // Set in all rows, also where the mode is fixed: "light on a dark system" passes true here and
    // must still come out light.
    palette.setSystemDark(systemDark);
    QFETCH(bool, dark);
    QCOMPARE(palette.dark(), dark);
    QCOMPARE(palette.property("surface").value<QColor>(), themeColors(dark).surface);
    QCOMPARE(palette.property("passed").value<QColor>(), themeColors(dark).passed);
}

void ThemePaletteTest::onlyARealChangeIsAnnounced()
{
    ThemePalette palette;
    QSignalSpy changed(&palette, &ThemePalette::changed);
    // Both calls repeat what a new palette already holds, so neither may emit the signal.
    palette.setMode(Mode::system);
    palette.setSystemDark(false);
    QCOMPARE(changed.size(), 0);
    // Goes through the property system, which returns false if the property is missing, read-only
    // or given a value it cannot convert.
    QVERIFY(palette.setProperty("mode", QVariant::fromValue(Mode::dark)));
    QCOMPARE(changed.size(), 1);
    // The dark theme's primary from the table above, so the one signal came with a real switch of
    // colours.
    QCOMPARE(palette.property("primary").value<QColor>().rgba(), 0xFFFFAFC2);
    QCOMPARE(ThemePalette::modeLabel(Mode::system), u"跟随系统"_s);
    QCOMPARE(ThemePalette::modeLabel(Mode::light), u"浅色"_s);
    QCOMPARE(ThemePalette::modeLabel(Mode::dark), u"深色"_s);
}

QTEST_GUILESS_MAIN(ThemePaletteTest)
void ThemePaletteTest::theStrongestStateWashesTheControl_data()
{
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("keyboardFocus");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<double>("opacity");
    QTest::newRow("at rest") << false << false << false << 0.0;
    QTest::newRow("hovered") << false << false << true << 0.08;
    // The states do not add up: focus gives 0.10 and hides the 0.08 of hovering, where a sum would
    // be 0.18.
    QTest::newRow("focused and hovered") << false << true << true << 0.10;
    // Pressing outranks focus in the same way, giving 0.12 and not 0.22.
    QTest::newRow("pressed while focused") << true << true << false << 0.12;
}

void ThemePaletteTest::theStrongestStateWashesTheControl()
{
    QFETCH(bool, pressed);
    QFETCH(bool, keyboardFocus);
    QFETCH(bool, hovered);
    QFETCH(double, opacity);
    // QCOMPARE allows doubles a small relative error, which shrinks to nothing at 0.0: a control
    // at rest must have no tint at all.
    QCOMPARE(ThemePalette::stateLayerOpacity(pressed, keyboardFocus, hovered), opacity);
}

#include "test_theme_palette.moc"
