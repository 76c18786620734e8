/*
 * Checks how typed domain and address lists become a routing policy, and how that policy is stored
 * as JSON and loaded again. Parsing tests hand text to RoutingPolicy::parse and compare either the
 * normalised entries or the failure message, so the order in which problems are reported is tested
 * too. Storage tests use a temporary directory that init() empties and recreates before each data
 * row, and they run the load and write tasks to completion. Round trips join both halves: parsed
 * policies are written, reloaded and compared as a whole.
 */
#include <run_task.h>

#include <model/bounded_json.h>
#include <model/failures/format_failure.h>
#include <model/failures/storage_failure.h>
#include <model/routing_policy.h>
#include <storage/routing_preferences.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace tavrin;

namespace {

// The tests of single-line rules pass one line, so the number in the message is 1.
const QString rejectedDomain = QStringLiteral("域名列表第 1 行格式无效");
const QString rejectedIp = QStringLiteral("IP列表第 1 行格式无效");

// The entries parse kept, joined by "|", or the failure's message.
QString outcome(const QString &domainText, const QString &ipText, bool wantDomains)
{
    // Success and failure both come back as text, so one comparison covers accepted and refused
    // rows. Other exception types pass through and fail the test.
    try {
        const RoutingPolicy policy = RoutingPolicy::parse(domainText, ipText);
        return (wantDomains ? policy.domains() : policy.ips()).join(u'|');
    } catch (const FormatFailure &failure) {
        return failure.message;
    }
}

QString parseFailure(const QString &domainText, const QString &ipText)
{
    try {
        RoutingPolicy::parse(domainText, ipText);
    } catch (const FormatFailure &failure) {
        return failure.message;
    }
    // Matches no expected message, so input that is wrongly accepted shows up in the comparison.
    return QStringLiteral("<no failure>");
}

// `count` distinct domains, one a line, numbered from `first`.
QStringList domains(int count, int first = 0)
{
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines.append(QStringLiteral("d%1.example.com").arg(i));
    return lines;
}

// Distinct addresses, carrying into the third byte after 256: index 999 gives 10.0.3.231. They are
// already in normal form, so parse should return them unchanged.
QStringList ipv4Hosts(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
    return lines;
}

QString joined(const QStringList &lines)
{
    return lines.join(u'\n');
}

QString label(QChar letter, int length)
{
    return QString(length, letter);
}

// The placeholder tells a file that cannot be opened from an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The parent directory must exist already; init() creates it. A failed check returns from this
// helper, not from the test that called it.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class RoutingPolicyTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString storage() const { return m_root.filePath(QStringLiteral("Orvanta/UserClient")); }
    QString policyPath() const { return storage() + QStringLiteral("/windows-routing.json"); }
    // Lists temporary entries a write might leave behind. Hidden is included because a leading dot
    // hides a name on Unix-like systems, and the pattern must follow the writer's temporary names
    // for an empty result to mean anything.
    QStringList leftovers() const
    {
        return QDir(storage()).entryList({QStringLiteral(".routing-*")},
                                         QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    // Has to happen before the first load, since pool threads that already exist keep the stack
    // they were created with.
    void initTestCase()
    {
        // Loads decode on the worker pool, whose threads get 1 MiB of stack
        // on Windows; give them no more here.
        QThreadPool::globalInstance()->setStackSize(1024 * 1024);
    }

    // A recursive removal is needed because the failed-write test puts a non-empty directory where
    // the policy file belongs. Without the cleanup, a row could also load the file of the row
    // before it.
    void init()
    {
        QDir(storage()).removeRecursively();
        QVERIFY(QDir().mkpath(storage()));
        qputenv("LOCALAPPDATA", m_root.path().toUtf8());
    }

    // ---- the two line rules

    void domainRule_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // Three steps show in one row: the leading "*." goes, one trailing dot goes, and capitals
        // become lower case.
        QTest::newRow("wildcard, capitals, trailing dot") << "*.Example.COM."
                                                          << "example.com";
        QTest::newRow("subdomain kept") << "www.Example.com"
                                        << "www.example.com";
        QTest::newRow("digits and inner hyphens") << "xn--fiqs8s.123.cn"
                                                  << "xn--fiqs8s.123.cn";
        QTest::newRow("letter in the last label") << "1.2.3.4a"
                                                  << "1.2.3.4a";
        // Removing one dot leaves "example.com.", whose last label is empty. In the same way
        // "*.*.example.com" still has a star after one removal.
        QTest::newRow("only one trailing dot removed") << "example.com.." << rejectedDomain;
        QTest::newRow("wildcard removed once") << "*.*.example.com" << rejectedDomain;
        QTest::newRow("wildcard without dot") << "*example.com" << rejectedDomain;
        QTest::newRow("wildcard inside") << "a.*.example.com" << rejectedDomain;
        QTest::newRow("wildcard alone") << "*." << rejectedDomain;
        QTest::newRow("one label") << "localhost" << rejectedDomain;
        // The label count is taken after the wildcard is removed: "*.com" becomes "com", a single
        // label like "localhost".
        QTest::newRow("wildcard of a top-level domain") << "*.com" << rejectedDomain;
        QTest::newRow("all-digit last label") << "1.2.3.4" << rejectedDomain;
        QTest::newRow("leading hyphen") << "-a.com" << rejectedDomain;
        QTest::newRow("trailing hyphen") << "a-.com" << rejectedDomain;
        QTest::newRow("hyphen ends the name") << "a.com-" << rejectedDomain;
        QTest::newRow("underscore") << "_dmarc.example.com" << rejectedDomain;
        QTest::newRow("leading dot") << ".example.com" << rejectedDomain;
        QTest::newRow("empty label") << "a..com" << rejectedDomain;
        QTest::newRow("space inside") << "exa mple.com" << rejectedDomain;
        QTest::newRow("url") << "https://example.com" << rejectedDomain;
        QTest::newRow("non-ASCII letters") << QStringLiteral("bücher.de") << rejectedDomain;
        QTest::newRow("Chinese") << QStringLiteral("例子.中国") << rejectedDomain;
        QTest::newRow("label of 63") << label(u'a', 63) + ".com" << label(u'a', 63) + ".com";
        QTest::newRow("label of 64") << label(u'a', 64) + ".com" << rejectedDomain;

        // Three labels of 63, one of 61 and three dots make 253. The short last label leaves room
        // for one more letter, so the 254-character row breaks the total length and not the label
        // limit.
        const QString longest =
            label(u'a', 63) + u'.' + label(u'b', 63) + u'.' + label(u'c', 63) + u'.' + label(u'd', 61);
        QCOMPARE(longest.size(), 253);
        QTest::newRow("253 characters") << longest << longest;
        // The raw line has 256 characters, so the length must be measured after the wildcard and
        // the trailing dot are gone.
        QTest::newRow("253 characters once the dots are gone") << "*." + longest + "." << longest;
        QTest::newRow("254 characters") << longest + "d" << rejectedDomain;
    }

    void domainRule()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // The other list is empty and cannot fail, so the result depends on this line alone.
        QCOMPARE(outcome(line, QString(), true), expected);
    }

    void addressRule_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("v4 host") << "192.168.1.77"
                                 << "192.168.1.77";
        // Host bits are cleared when a prefix is given: with /24 the last byte, 77, becomes 0. An
        // address without a prefix stays a plain host.
        QTest::newRow("v4 network") << "192.168.1.77/24"
                                    << "192.168.1.0/24";
        // A /9 keeps one bit of the second byte, so 255 becomes 128. The /1 row keeps the top bit
        // of 200, which is also 128.
        QTest::newRow("v4 prefix inside a byte") << "10.255.1.1/9"
                                                 << "10.128.0.0/9";
        QTest::newRow("v4 /1") << "200.1.2.3/1"
                               << "128.0.0.0/1";
        QTest::newRow("v4 /32") << "10.1.2.3/32"
                                << "10.1.2.3/32";
        // Accepted IPv4 prefixes run from 1 to 32; /0, which would cover every address, is refused
        // in both families.
        QTest::newRow("v4 /0") << "10.1.2.3/0" << rejectedIp;
        QTest::newRow("v4 /33") << "10.1.2.3/33" << rejectedIp;
        // A leading zero is read as decimal and dropped, so 024 means 24. Four digits are refused
        // even though 0024 has the same value.
        QTest::newRow("prefix with a leading zero") << "10.1.2.3/024"
                                                    << "10.1.2.0/24";
        QTest::newRow("prefix of four digits") << "10.1.2.3/0024" << rejectedIp;
        QTest::newRow("empty prefix") << "10.1.2.3/" << rejectedIp;
        QTest::newRow("two prefixes") << "10.1.2.3/24/8" << rejectedIp;
        QTest::newRow("signed prefix") << "10.1.2.3/+8" << rejectedIp;
        QTest::newRow("space before the prefix") << "10.1.2.3 /24" << rejectedIp;
        // These count as digits in Unicode but are not ASCII, so a general digit test would let
        // them through.
        QTest::newRow("full-width digits") << QStringLiteral("10.1.2.3/２４") << rejectedIp;
        QTest::newRow("short v4") << "10.1.2/24" << rejectedIp;
        QTest::newRow("name") << "example.com" << rejectedIp;
        // A host keeps its spelling, while a network is rebuilt from its bits and so comes out
        // compressed and in lower case.
        QTest::newRow("v6 host kept as written") << "2001:DB8:0:0::1"
                                                 << "2001:DB8:0:0::1";
        QTest::newRow("v6 network compressed") << "2001:DB8:0:0::1/64"
                                               << "2001:db8::/64";
        // 100 bits are six groups and four bits more: the seventh group, ffff, becomes f000 and
        // the eighth becomes 0.
        QTest::newRow("v6 prefix inside a group") << "2001:db8::ffff:ffff/100"
                                                  << "2001:db8::f000:0/100";
        QTest::newRow("v6 /128") << "2001:db8::1/128"
                                 << "2001:db8::1/128";
        // Embeds an IPv4 address as well, but stays IPv6; only the ::ffff: form is turned into
        // IPv4.
        QTest::newRow("v6 /96 of a translation prefix") << "64:ff9b::1:2/96"
                                                        << "64:ff9b::/96";
        QTest::newRow("v6 /0") << "2001:db8::/0" << rejectedIp;
        QTest::newRow("v6 /129") << "2001:db8::/129" << rejectedIp;
        QTest::newRow("v6 zone") << "fe80::1%3" << rejectedIp;
        QTest::newRow("v6 zone with prefix") << "fe80::1%3/64" << rejectedIp;
        QTest::newRow("v6 brackets") << "[2001:db8::1]" << rejectedIp;
        QTest::newRow("mapped host") << "::ffff:10.1.2.3"
                                     << "10.1.2.3";
        // The hex groups a01 and 203 hold the bytes 10, 1, 2 and 3, so the spelling of a mapped
        // address makes no difference.
        QTest::newRow("mapped host in hex") << "::FFFF:a01:203"
                                            << "10.1.2.3";
        // The first 96 bits are the mapping itself, so the IPv4 prefix is 120 - 96 = 24. The /97
        // row gives 1 and the /128 row gives 32.
        QTest::newRow("mapped /120") << "::ffff:10.1.2.3/120"
                                     << "10.1.2.0/24";
        QTest::newRow("mapped /97") << "::ffff:200.1.2.3/97"
                                    << "128.0.0.0/1";
        QTest::newRow("mapped /128") << "::ffff:10.1.2.3/128"
                                     << "10.1.2.3/32";
        // 96 - 96 would be an IPv4 /0, which is refused, and /64 would cut into the mapping
        // itself.
        QTest::newRow("mapped /96") << "::ffff:10.1.2.3/96" << rejectedIp;
        QTest::newRow("mapped /64") << "::ffff:10.1.2.3/64" << rejectedIp;
        QTest::newRow("mapped /129") << "::ffff:10.1.2.3/129" << rejectedIp;
        QTest::newRow("mapped with zone") << "::ffff:10.1.2.3%1" << rejectedIp;
    }

    void addressRule()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(outcome(QString(), line, false), expected);
    }

    // ---- whole lists

    void listFailures_data()
    {
        QTest::addColumn<QString>("domainText");
        QTest::addColumn<QString>("ipText");
        QTest::addColumn<QString>("message");

        QTest::newRow("bad third domain") << "a.com\nb.com\nlocalhost"
                                          << ""
                                          << "域名列表第 3 行格式无效";
        // Blank lines give no entry but still count, so the number is the one the user sees in the
        // editor: the bad entry is the fifth line.
        QTest::newRow("blank lines are counted") << "\n  \na.com\n\t\n1.2.3.4"
                                                 << ""
                                                 << "域名列表第 5 行格式无效";
        // A CRLF pair is one line break; counted as two, it would make the third line the fifth.
        QTest::newRow("carriage returns") << "a.com\r\nb.com\r\nbad_.com\r\n"
                                          << ""
                                          << "域名列表第 3 行格式无效";
        QTest::newRow("bad third IP") << "a.com"
                                      << "10.0.0.0/8\n\n10.0.0.0/33"
                                      << "IP列表第 3 行格式无效";
        QTest::newRow("domains are checked first") << "localhost"
                                                   << "nonsense"
                                                   << "域名列表第 1 行格式无效";

        QTest::newRow("1,001 domains") << joined(domains(1001)) << ""
                                       << "域名最多可添加 1000 条";
        QTest::newRow("1,001 addresses") << "" << joined(ipv4Hosts(1001)) << "IP最多可添加 1000 条";
        // The domain text is judged completely, limit included, before the address text is looked
        // at.
        QTest::newRow("domain limit before a bad address") << joined(domains(1001)) << "nonsense"
                                                           << "域名最多可添加 1000 条";

        QStringList badThird = domains(1200);
        badThird[2] = QStringLiteral("localhost");
        QTest::newRow("bad line 3 of 1,200") << joined(badThird) << ""
                                             << "域名列表第 3 行格式无效";
        QStringList badLast = domains(1200);
        badLast.last() = QStringLiteral("localhost");
        QTest::newRow("bad line 1,200, past the limit") << joined(badLast) << ""
                                                        << "域名列表第 1200 行格式无效";

        // Nothing but spaces, which would pass as one blank line, so length is the only possible
        // reason for refusal. The next row adds a bad domain to show that length is checked first.
        const QString tooLong(RoutingPolicy::textLimit + 1, u' ');
        QTest::newRow("domain text too long") << tooLong << ""
                                              << "域名列表内容过长";
        QTest::newRow("too long wins over a bad line") << "localhost" + tooLong << ""
                                                       << "域名列表内容过长";
        QTest::newRow("address text too long") << "" << tooLong << "IP列表内容过长";
    }

    void listFailures()
    {
        QFETCH(QString, domainText);
        QFETCH(QString, ipText);
        QFETCH(QString, message);
        QCOMPARE(parseFailure(domainText, ipText), message);
    }

    void listsKeepTheFirstOfEachEntry()
    {
        const RoutingPolicy policy = RoutingPolicy::parse(
            QStringLiteral("b.com\nA.com\n*.b.com\nB.COM.\n  a.com \t\n\u3000c.com\r\n\n"),
            QStringLiteral("10.9.9.9/8\n10.0.0.1/8\n::ffff:10.0.0.1\n10.0.0.1\n::ffff:10.0.0.0/104"));
        QCOMPARE(policy.domains(), (QStringList{"b.com", "a.com", "c.com"}));
        // A host inside a listed network is kept, because entries are compared as text and not by
        // what they cover.
        QCOMPARE(policy.ips(), (QStringList{"10.0.0.0/8", "10.0.0.1"}));
        QCOMPARE(policy.preset(), RoutingPreset::custom);

        // Blank text gives empty lists; the defaults do not step in.
        const RoutingPolicy empty = RoutingPolicy::parse(u" \n\r\n", u"");
        QVERIFY(empty.domains().isEmpty() && empty.ips().isEmpty());
    }

    void limitsCountDistinctEntries()
    {
        // Duplicates, in whatever spelling, do not count towards the limit.
        QStringList twice = domains(1000);
        // Makes 2,000 lines with 1,000 distinct entries, the second half differing from the first
        // by wildcard, capitals and trailing dot.
        for (int i = 0; i < 1000; ++i)
            twice.append(QStringLiteral("*.D%1.Example.com.").arg(i));
        QCOMPARE(RoutingPolicy::parse(joined(twice), u"").domains(), domains(1000));
        QCOMPARE(RoutingPolicy::parse(u"", joined(ipv4Hosts(1000) + ipv4Hosts(1000))).ips(), ipv4Hosts(1000));

        // The length limit is inclusive.
        const QString full = QStringLiteral("a.com").leftJustified(RoutingPolicy::textLimit, u' ');
        // The padding is trimmed away, so a single ordinary entry remains from a text of exactly
        // the permitted length.
        QCOMPARE(RoutingPolicy::parse(full, QString()).domains(), QStringList{"a.com"});
    }

    void withPresetChangesOnlyTheCopy()
    {
        const RoutingPolicy custom = RoutingPolicy::parse(u"a.com", u"10.0.0.0/8");
        const RoutingPolicy global = custom.withPreset(RoutingPreset::global);
        QCOMPARE(global.preset(), RoutingPreset::global);
        QCOMPARE(global.domains(), custom.domains());
        QCOMPARE(global.ips(), custom.ips());
        QCOMPARE(custom.preset(), RoutingPreset::custom);
        // Equality takes the preset into account, which the round-trip tests rely on to notice a
        // lost preset.
        QVERIFY(!(global == custom));
        QVERIFY(global.withPreset(RoutingPreset::custom) == custom);
    }

    void defaultPolicy()
    {
        const RoutingPolicy policy;
        QCOMPARE(policy.preset(), RoutingPreset::custom);
        QCOMPARE(policy.domains(), defaultRoutingDomains());
        QCOMPARE(policy.ips(), defaultRoutingIps());

        QCOMPARE(policy.domains().size(), 58);
        QCOMPARE(policy.domains().first(), QStringLiteral("google.com"));
        QCOMPARE(policy.domains().last(), QStringLiteral("steam-chat.com"));
        // The Steam names form one block at the end, from index 50 to 57. Anyone editing the
        // default lists must update these counts and positions as well.
        for (int i = 0; i < 58; ++i)
            QCOMPARE(policy.domains()[i].startsWith(u"steam"), i >= 50);

        QCOMPARE(policy.ips().size(), 29);
        QCOMPARE(policy.ips().first(), QStringLiteral("91.108.56.0/22"));
        QCOMPARE(policy.ips()[13], QStringLiteral("2a0a:f280::/32"));  // last of Telegram
        QCOMPARE(policy.ips()[14], QStringLiteral("45.121.184.0/22")); // first of Steam
        QCOMPARE(policy.ips().last(), QStringLiteral("2a01:bc80::/32"));

        // "Restore defaults" fills the editor with these lists; saving them
        // must give the same policy back.
        QVERIFY(RoutingPolicy::parse(joined(policy.domains()), joined(policy.ips())) == policy);
    }

    // ---- the policy file

    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("failure"); // empty: loads
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QStringList>("domains");
        QTest::addColumn<QStringList>("ips");
        const QString invalid = QStringLiteral("本机分流规则文件格式无效");
        // Rows that fail still need a value in each column, so the three expected results are
        // filled with empties that load() does not read.
        const auto fails = [&](const char *name, const QByteArray &content, const QString &message) {
            QTest::newRow(name) << content << message << QString() << QStringList() << QStringList();
        };

        QTest::newRow("version 1") << QByteArray(
            R"({"version":1,"domains":["*.Example.COM."],"ips":["::ffff:10.1.2.3/120"]})")
                                   << ""
                                   << "custom" << QStringList{"example.com"} << QStringList{"10.1.2.0/24"};
        // Version 1 has no preset member of its own, so one found there is ignored and the policy
        // is custom.
        QTest::newRow("version 1 ignores a preset")
            << QByteArray(R"({"version":1,"preset":"global","domains":[],"ips":["10.0.0.1"]})") << ""
            << "custom" << QStringList() << QStringList{"10.0.0.1"};
        // Goes through the shared preset list, so a preset added there is tested without a new
        // row.
        for (const RoutingPreset preset : routingPresets) {
            const QString name = routingPresetName(preset);
            QTest::addRow("version 2 %s", qPrintable(name))
                << QStringLiteral(R"({"version":2,"preset":"%1","domains":["a.com"],"ips":[]})").arg(name).toUtf8()
                << "" << name << QStringList{"a.com"} << QStringList();
        }
        QTest::newRow("members in another order")
            << QByteArray(R"({"ips":[],"domains":[],"preset":"proxyList","version":2})") << ""
            << "proxyList" << QStringList() << QStringList();
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                       R"({"version":1,"domains":[],"ips":[]})")
                                         << ""
                                         << "custom" << QStringList() << QStringList();

        // Preset names are case-sensitive: "global" loads in the rows above, "Global" does not.
        fails("unknown preset", R"({"version":2,"preset":"Global","domains":[],"ips":[]})", invalid);
        fails("version 2 without preset", R"({"version":2,"domains":[],"ips":[]})", invalid);
        fails("preset not a text", R"({"version":2,"preset":0,"domains":[],"ips":[]})", invalid);
        fails("version 3", R"({"version":3,"preset":"custom","domains":[],"ips":[]})", invalid);
        // JSON reads 2.0 as a floating-point number, and the version must be an integer.
        fails("version 2.0", R"({"version":2.0,"preset":"custom","domains":[],"ips":[]})", invalid);
        fails("version as text", R"({"version":"2","preset":"custom","domains":[],"ips":[]})", invalid);
        fails("version missing", R"({"domains":[],"ips":[]})", invalid);
        fails("domains missing", R"({"version":1,"ips":[]})", invalid);
        fails("ips not an array", R"({"version":1,"domains":[],"ips":"10.0.0.0/8"})", invalid);
        fails("number among domains", R"({"version":1,"domains":["a.com",1],"ips":[]})", invalid);
        fails("null among ips", R"({"version":1,"domains":[],"ips":[null]})", invalid);
        fails("array", "[]", invalid);
        fails("truncated", R"({"version":1,"domains":[)", invalid);
        fails("empty file", "", invalid);
        // The byte 0xFF cannot occur in UTF-8. The dot after it also ends the hex escape in the
        // C++ literal.
        fails("invalid UTF-8", "{\"version\":1,\"domains\":[\"\xff.com\"],\"ips\":[]}", invalid);
        // Entries from a file pass the same rules as typed text, and the reported line is the
        // position in the array: "localhost" is second.
        fails("list the editor would refuse",
              R"({"version":2,"preset":"custom","domains":["a.com","localhost"],"ips":[]})", "域名列表第 2 行格式无效");

        // A leading member nested deeper than any policy file ever is; about
        // 80,000 levels fit the size limit and used to overflow the worker's
        // stack while being parsed.
        const auto withLeadingMember = [](int levels) {
            // The deep member comes first, so the parser meets it before the members it needs.
            return "{\"pad\":" + QByteArray(levels, '[') + QByteArray(levels, ']')
                + R"(,"version":1,"domains":["a.com"],"ips":[]})";
        };
        // The enclosing object takes one level, which leaves maxJsonDepth - 1 for the arrays.
        QTest::newRow("member nested to the limit") << withLeadingMember(json::maxJsonDepth - 1) << ""
                                                    << "custom" << QStringList{"a.com"} << QStringList();
        fails("member nested past the limit", withLeadingMember(json::maxJsonDepth), invalid);
        // About 158,000 bytes, still under the size limit, so the depth check has to be what
        // refuses it.
        fails("member nested 79,000 levels", withLeadingMember(79000), invalid);

        const QByteArray small = R"({"version":1,"domains":["a.com"],"ips":[]})";
        // JSON allows trailing spaces, so the padding changes the size and nothing else. One byte
        // more gives the separate message for files that are too large.
        QTest::newRow("160,000 bytes") << small.leftJustified(routingPolicyFileLimit, ' ') << ""
                                       << "custom" << QStringList{"a.com"} << QStringList();
        fails("160,001 bytes", small.leftJustified(routingPolicyFileLimit + 1, ' '), "本机分流规则文件过大");
    }

    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, failure);
        QFETCH(QString, preset);
        QFETCH(QStringList, domains);
        QFETCH(QStringList, ips);
        writeFile(policyPath(), content);

        // A refused file must surface as a FormatFailure with this text. The return skips the
        // result columns, which are empty for such rows.
        if (!failure.isEmpty()) {
            QCOMPARE(test::failureOf<FormatFailure>(loadRoutingPolicy()), failure);
            return;
        }
        const RoutingPolicy policy = test::runTask(loadRoutingPolicy());
        QCOMPARE(routingPresetName(policy.preset()), preset);
        QCOMPARE(policy.domains(), domains);
        QCOMPARE(policy.ips(), ips);
    }

    void loadWithoutFileGivesTheDefault()
    {
        QVERIFY(test::runTask(loadRoutingPolicy()) == RoutingPolicy());
        // Loading the default must not create a file as a side effect.
        QVERIFY(!QFile::exists(policyPath()));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("domainText");
        QTest::addColumn<QString>("ipText");
        QTest::addColumn<QString>("preset");
        // The entries are written in forms that parse changes, so the stored policy holds
        // normalised values and loading must not alter them again.
        for (const RoutingPreset preset : routingPresets)
            QTest::addRow("%s", qPrintable(routingPresetName(preset)))
                << "*.Example.com\nb.org"
                << "::ffff:10.1.2.3/120\n2001:DB8::1" << routingPresetName(preset);
        // Empty lists that were saved have to come back empty, unlike a missing file, which gives
        // the default lists.
        QTest::newRow("empty lists") << ""
                                     << ""
                                     << "global";
        QTest::newRow("default lists") << joined(defaultRoutingDomains()) << joined(defaultRoutingIps()) << "custom";

        // The longest lists the editor accepts still fit the reader's size limit.
        QStringList longDomains;
        QStringList longIps;
        for (int i = 0; i < RoutingPolicy::entryLimit; ++i) {
            // Each name has 64 characters: 57 letters, three digits, one more digit and ".co". The
            // last digit keeps names distinct once i % 900 starts over: 0 gives 1000 and 900 gives
            // 1001.
            longDomains.append(label(u'a', 57) + QString::number(100 + i % 900) + QString::number(i / 900) + ".co");
            // At 45 characters this is the longest way to write an IPv6 address, and hosts keep
            // their spelling. The sixth group is 0001 and not ffff, or the address would count as
            // mapped and shrink to IPv4.
            longIps.append(
                QStringLiteral("0000:0000:0000:0000:0000:0001:255.255.%1.%2").arg(100 + i / 100).arg(100 + i % 100));
        }
        // Guards the row itself: should the lists outgrow the text limit, this fails here and not
        // as a parse error later. The address lines are shorter, so checking the domains is
        // enough.
        QVERIFY(joined(longDomains).size() <= RoutingPolicy::textLimit);
        QTest::newRow("largest lists") << joined(longDomains) << joined(longIps) << "proxyList";
    }

    void roundTrip()
    {
        QFETCH(QString, domainText);
        QFETCH(QString, ipText);
        QFETCH(QString, preset);
        // The optional is dereferenced unchecked, so a row's preset must be a name that
        // routingPresetFromName knows.
        const RoutingPolicy policy =
            RoutingPolicy::parse(domainText, ipText).withPreset(*routingPresetFromName(preset));
        // The write must replace an existing file. The old content is not JSON, so if it stayed,
        // the load below would fail.
        writeFile(policyPath(), "an older policy");

        test::runTask(writeRoutingPolicy(policy));
        QVERIFY(test::runTask(loadRoutingPolicy()) == policy);
        QVERIFY(QFileInfo(policyPath()).size() <= routingPolicyFileLimit);
        // A successful write must also have moved or removed its temporary file.
        QCOMPARE(leftovers(), QStringList());
    }

    void writtenForm()
    {
        const RoutingPolicy policy =
            RoutingPolicy::parse(u"example.com\nexample.org", u"10.0.0.0/8").withPreset(RoutingPreset::bypassChina);
        test::runTask(writeRoutingPolicy(policy));
        // Pins the exact bytes: version 2 even for lists version 1 could hold, member order,
        // two-space indent and a final line break.
        QCOMPARE(readAll(policyPath()), QByteArray(R"({
  "version": 2,
  "preset": "bypassChina",
  "domains": [
    "example.com",
    "example.org"
  ],
  "ips": [
    "10.0.0.0/8"
  ]
}
)"));
    }

    void failedWriteLeavesNothingBehind()
    {
        // A directory in the file's place: the final rename cannot succeed.
        QVERIFY(QDir().mkpath(policyPath() + QStringLiteral("/occupied")));
        // Catches StorageFailure alone, so a failure of another type fails the test.
        try {
            test::runTask(writeRoutingPolicy(RoutingPolicy()));
            QFAIL("the write succeeded");
        } catch (const StorageFailure &) {
        }
        QCOMPARE(leftovers(), QStringList());
        // The obstacle must still be there: a failed write may not clear away what it could not
        // replace.
        QVERIFY(QFileInfo(policyPath()).isDir());

        // Nor can it be read back: this is an unusable file, not a missing one.
        try {
            test::runTask(loadRoutingPolicy());
            QFAIL("the load succeeded");
        } catch (const StorageFailure &) {
        }
    }
};

QTEST_GUILESS_MAIN(RoutingPolicyTest)

#include "test_routing_policy.moc"
