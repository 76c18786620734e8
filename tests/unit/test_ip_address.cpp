/*
 * Checks which texts IpAddress::parse accepts and in what form toString gives them back. A table
 * pairs each text with its canonical form, and one test function runs once for each row. A
 * separate test follows an IPv4-mapped IPv6 address to the plain IPv4 address inside it.
 */
#include <support/ip_address.h>

#include <QTest>

using namespace tavrin;

class IpAddressTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical"); // empty: refused
        QTest::newRow("v4") << "192.168.1.20"
                            << "192.168.1.20";
        QTest::newRow("v4 zeros") << "0.0.0.0"
                                  << "0.0.0.0";
        QTest::newRow("v4 three parts") << "1.2.3"
                                        << "";
        QTest::newRow("v4 five parts") << "1.2.3.4.5"
                                       << "";
        QTest::newRow("v4 over 255") << "1.2.3.256"
                                     << "";
        // Some parsers read a leading zero as octal, so the same text could mean different
        // addresses; it is refused rather than interpreted.
        QTest::newRow("v4 leading zero") << "01.2.3.4"
                                         << "";
        QTest::newRow("v4 sign") << "+1.2.3.4"
                                 << "";
        QTest::newRow("v4 trailing dot") << "1.2.3.4."
                                         << "";
        QTest::newRow("v4 space") << " 1.2.3.4"
                                  << "";
        QTest::newRow("v4 integer") << "16909060"
                                    << "";
        // Leading zeros in a group go, and the run of zero groups shrinks to "::".
        QTest::newRow("v6 full") << "2001:0db8:0000:0000:0000:0000:0000:0001"
                                 << "2001:db8::1";
        QTest::newRow("v6 compressed") << "2001:DB8::1"
                                       << "2001:db8::1";
        QTest::newRow("v6 any") << "::"
                                << "::";
        QTest::newRow("v6 loopback") << "::1"
                                     << "::1";
        QTest::newRow("v6 mapped") << "::ffff:1.2.3.4"
                                   << "::ffff:1.2.3.4";
        QTest::newRow("v6 mapped short v4") << "::ffff:1.2.3"
                                            << "";
        QTest::newRow("v6 two gaps") << "1::2::3"
                                     << "";
        QTest::newRow("v6 seven groups") << "1:2:3:4:5:6:7"
                                         << "";
        QTest::newRow("v6 nine groups") << "1:2:3:4:5:6:7:8:9"
                                        << "";
        // Eight groups already fill the address, so the "::" has no zero group left to stand for.
        QTest::newRow("v6 gap with eight groups") << "1:2:3:4::5:6:7:8"
                                                  << "";
        QTest::newRow("v6 long group") << "12345::1"
                                       << "";
        QTest::newRow("v6 zone") << "fe80::1%eth0"
                                 << "";
        QTest::newRow("v6 brackets") << "[::1]"
                                     << "";
        // A dotted IPv4 tail takes the last 32 bits, so no group may follow it.
        QTest::newRow("v6 v4 in the middle") << "::1.2.3.4:1"
                                             << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("name") << "example.com"
                              << "";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        const auto parsed = IpAddress::parse(text);
        // A refused text becomes a null QString, which compares equal to the empty one in the
        // table.
        QCOMPARE(parsed ? parsed->toString() : QString(), canonical);
    }

    void mappedAddressesUnwrap()
    {
        const auto mapped = IpAddress::parse(u"::ffff:10.0.0.1");
        QVERIFY(mapped && mapped->isIpv4Mapped());
        QCOMPARE(mapped->unmapped(), *IpAddress::parse(u"10.0.0.1"));
        // The same low 32 bits without the ffff group: valid IPv6, but not mapped.
        QVERIFY(!IpAddress::parse(u"::10.0.0.1")->isIpv4Mapped());
    }
};

QTEST_GUILESS_MAIN(IpAddressTest)
#include "test_ip_address.moc"
