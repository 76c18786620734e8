/*
 * Checks how numbers, byte counts, traffic and times are turned into the text on the screens, with
 * the limits where rounding or the unit changes. Each test is a table of inputs and exact expected
 * strings, run row by row against one function. A German default locale is set once before the
 * tests, so any function that formats through the default locale gives a comma and fails. The
 * integer and double forms of fixedDecimal have separate tables because they round different
 * things: an exact quotient, and the binary value a double really holds.
 */
#include <ui/catalog/node_traffic_text.h>
#include <ui/text/byte_text.h>
#include <ui/text/fixed_decimal.h>
#include <ui/text/time_text.h>

#include <QLocale>
#include <QTest>

// Lets a table column hold a time that may be missing, so an empty optional and an invalid
// QDateTime can be separate rows.
Q_DECLARE_METATYPE(std::optional<QDateTime>)

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 gib = qint64(1) << 30;
// The cast comes before the shift: shifting a 32-bit int by 40 is undefined. Sums such as 10 * gib
// + gib / 2 also stay in 64 bits this way.
constexpr qint64 tib = qint64(1) << 40;

} // namespace

class ScreenFiguresTest : public QObject {
    Q_OBJECT
private slots:
    // A German system locale would write "3,38": every figure must ignore it.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void exactQuotientsRoundHalvesAwayFromZero_data();
    void exactQuotientsRoundHalvesAwayFromZero();
    void doublesRoundTheirExactBinaryValue_data();
    void doublesRoundTheirExactBinaryValue();
    void byteTextSwitchesUnitsAt1024_data();
    void byteTextSwitchesUnitsAt1024();
    void nodeTrafficTextWritesGbOrTb_data();
    void nodeTrafficTextWritesGbOrTb();
    void timeTextUsesTheGivenZoneNotTheMachines_data();
    void timeTextUsesTheGivenZoneNotTheMachines();
};

// With whole numbers on both sides a half can be recognised exactly: 5'005'000'000 over
// 1'000'000'000 is a true half at two decimals and goes up to 5.01, and one unit less goes down to
// 5.00.
void ScreenFiguresTest::exactQuotientsRoundHalvesAwayFromZero_data()
{
    QTest::addColumn<qint64>("numerator");
    QTest::addColumn<qint64>("denominator");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("3456 / 1024 is exactly 3.375") << qint64(3456) << qint64(1024) << 2 << u"3.38"_s;
    QTest::newRow("5.005 GB, which no double holds")
        << qint64(5'005'000'000) << qint64(1'000'000'000) << 2 << u"5.01"_s;
    QTest::newRow("just below a half rounds down") << qint64(5'004'999'999) << qint64(1'000'000'000) << 2 << u"5.00"_s;
    // 9.995 rounds to 10.00, so the carry has to pass from the decimals into the integer part and
    // add a digit.
    QTest::newRow("a carry through the integer part") << qint64(9995) << qint64(1000) << 2 << u"10.00"_s;
    QTest::newRow("negative halves round away from zero") << qint64(-3456) << qint64(1024) << 2 << u"-3.38"_s;
    // -0.001 rounds to zero, so the sign must be decided after rounding, or the text would read
    // -0.00.
    QTest::newRow("a negative that rounds to zero has no sign") << qint64(-1) << qint64(1000) << 2 << u"0.00"_s;
    QTest::newRow("no decimals") << qint64(5) << qint64(2) << 0 << u"3"_s;
    // The ends of the qint64 range catch overflow: the largest value cannot be multiplied by ten
    // for its decimal in 64 bits, and the smallest has no positive counterpart there.
    QTest::newRow("the largest count of bytes")
        << std::numeric_limits<qint64>::max() << qint64(1) << 1 << u"9223372036854775807.0"_s;
    QTest::newRow("the smallest count of bytes")
        << std::numeric_limits<qint64>::min() << qint64(1) << 0 << u"-9223372036854775808"_s;
}

void ScreenFiguresTest::exactQuotientsRoundHalvesAwayFromZero()
{
    QFETCH(qint64, numerator);
    QFETCH(qint64, denominator);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(fixedDecimal(numerator, denominator, decimals), text);
}

// 0.125, -2.5 and 12.25 are held exactly in binary, so they are true halves and go away from zero;
// rounding to even would give 0.12, -2 and 12.2. NaN has no digits and becomes a dash, and
// negative zero loses its sign.
void ScreenFiguresTest::doublesRoundTheirExactBinaryValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("an exact half rounds up") << 0.125 << 2 << u"0.13"_s;
    QTest::newRow("a negative exact half rounds down") << -2.5 << 0 << u"-3"_s;
    // The double nearest 1.005 lies just below it.
    QTest::newRow("1.005 is stored below the half") << 1.005 << 2 << u"1.00"_s;
    QTest::newRow("a rate with one decimal") << 12.25 << 1 << u"12.3"_s;
    QTest::newRow("a carry into a new digit") << 99.96 << 1 << u"100.0"_s;
    QTest::newRow("negative zero") << -0.0 << 2 << u"0.00"_s;
    QTest::newRow("a tiny value") << 4e-300 << 2 << u"0.00"_s;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 2 << u"—"_s;
}

void ScreenFiguresTest::doublesRoundTheirExactBinaryValue()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(fixedDecimal(value, decimals), text);
}

// Plain bytes have no decimals, every larger unit has two. PiB is the last unit, so 2^61 bytes,
// which is 2048 times 2^50, keeps a four-digit number instead of moving on.
void ScreenFiguresTest::byteTextSwitchesUnitsAt1024_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << u"0 B"_s;
    QTest::newRow("1023") << qint64(1023) << u"1023 B"_s;
    QTest::newRow("1024") << qint64(1024) << u"1.00 KiB"_s;
    QTest::newRow("3456") << qint64(3456) << u"3.38 KiB"_s;
    QTest::newRow("1536 MiB") << qint64(1536) * 1024 * 1024 << u"1.50 GiB"_s;
    QTest::newRow("1 TiB") << tib << u"1.00 TiB"_s;
    QTest::newRow("beyond PiB stays in PiB") << tib * 1024 * 2048 << u"2048.00 PiB"_s;
}

void ScreenFiguresTest::byteTextSwitchesUnitsAt1024()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(byteText(bytes), text);
}

void ScreenFiguresTest::nodeTrafficTextWritesGbOrTb_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.5 binary TB") << tib * 3 / 2 << true << false << u"1.50 TB"_s;
    QTest::newRow("1.5 binary TB, decimal units") << tib * 3 / 2 << false << false << u"1.65 TB"_s;
    // 0.005 GB would round up to 0.01, so the amount is compared with one hundredth before
    // rounding. Zero is exempt and reads 0.00 GB, and exactly 10'000'000 bytes is no longer below
    // the limit.
    QTest::newRow("five million bytes") << qint64(5'000'000) << false << false << u"<0.01 GB"_s;
    QTest::newRow("one byte, compact") << qint64(1) << true << true << u"<0.01 GB"_s;
    QTest::newRow("exactly one hundredth") << qint64(10'000'000) << false << false << u"0.01 GB"_s;
    QTest::newRow("0 bytes") << qint64(0) << false << false << u"0.00 GB"_s;
    QTest::newRow("0 bytes, compact") << qint64(0) << false << true << u"0 GB"_s;
    // Compact form drops trailing zeros, and the point when nothing follows it: 10.00 becomes 10
    // and 10.50 becomes 10.5.
    QTest::newRow("10.00 compact") << 10 * gib << true << true << u"10 GB"_s;
    QTest::newRow("10.50 compact") << 10 * gib + gib / 2 << true << true << u"10.5 GB"_s;
    QTest::newRow("999 GB stays in GB") << qint64(999'000'000'000) << false << false << u"999.00 GB"_s;
    QTest::newRow("1000 GB decimal is TB") << qint64(1'000'000'000'000) << false << true << u"1 TB"_s;
    QTest::newRow("1000 binary GB stays in GB") << 1000 * gib << true << false << u"1000.00 GB"_s;
    QTest::newRow("a decimal half of a hundredth") << qint64(5'005'000'000) << false << false << u"5.01 GB"_s;
}

void ScreenFiguresTest::nodeTrafficTextWritesGbOrTb()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, binary);
    QFETCH(bool, compact);
    QFETCH(QString, text);
    QCOMPARE(_nodeTrafficText(bytes, binary, compact), text);
}

void ScreenFiguresTest::timeTextUsesTheGivenZoneNotTheMachines_data()
{
    QTest::addColumn<std::optional<QDateTime>>("time");
    QTest::addColumn<QTimeZone>("zone");
    QTest::addColumn<QString>("text");
    // The 750 ms are there to be cut off, not rounded: the second stays 09. From 23:05, eight
    // hours east falls on the next day at 07:05, and fourteen hours west is 09:05 on the same day.
    const QDateTime utc(QDate(2026, 6, 1), QTime(23, 5, 9, 750), Qt::UTC);
    QTest::newRow("none") << std::optional<QDateTime>() << QTimeZone::utc() << u"未知"_s;
    QTest::newRow("invalid") << std::optional<QDateTime>(QDateTime()) << QTimeZone::utc() << u"未知"_s;
    QTest::newRow("UTC, no fraction") << std::optional(utc) << QTimeZone::utc() << u"2026-06-01 23:05:09"_s;
    QTest::newRow("east of UTC crosses the date")
        << std::optional(utc) << QTimeZone(8 * 3600) << u"2026-06-02 07:05:09"_s;
    QTest::newRow("west of UTC, two-digit fields")
        << std::optional(utc) << QTimeZone(-14 * 3600) << u"2026-06-01 09:05:09"_s;
}

void ScreenFiguresTest::timeTextUsesTheGivenZoneNotTheMachines()
{
    QFETCH(std::optional<QDateTime>, time);
    QFETCH(QTimeZone, zone);
    QFETCH(QString, text);
    QCOMPARE(timeText(time, zone), text);
}

QTEST_GUILESS_MAIN(ScreenFiguresTest)
#include "test_screen_figures.moc"
