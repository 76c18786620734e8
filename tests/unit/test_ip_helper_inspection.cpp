// The adapter and route inspection over a filled table of native functions:
// the byte layouts it writes, the result codes it tells apart, and that every
// block it allocates is freed.

#include <platform/ip_helper_inspection.h>

#include <QTest>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

using namespace tavrin::platform;
namespace layout = ip_helper_layout;

// QTest carries column values in a QVariant, so a type used with addColumn and QFETCH has to be a
// declared metatype. The macro specialises a Qt template and therefore stands outside the unnamed
// namespace.
Q_DECLARE_METATYPE(std::optional<AdapterSettings>)
Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

// What the fake answers for one IP family. The defaults are a successful read with both flags off,
// so a test sets only what it wants to differ.
struct FamilyAnswer {
    std::uint32_t result = 0;
    bool forwarding = false;
    bool weakHostSend = false;
    bool wrongLuid = false;
};

// A network stack with one adapter, answering through the table's rows and
// counting what is allocated, freed and called.
struct FakeIpHelper {
    std::uint32_t aliasResult = 0;
    std::uint64_t luid = 0x0006000000000011;
    std::uint32_t ifEntryResult = 0;
    // When false, the row comes back with LUID and index each one too high, as if it described
    // another adapter.
    bool rowMatches = true;
    bool hardware = true;
    std::uint32_t operStatus = 1;
    std::uint32_t index = 17;
    std::u16string alias = u"Ethernet";
    // The bytes all differ, so a swapped or shifted byte shows in the GUID text.
    std::array<std::uint8_t, 16> guid{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                      0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x00};
    // Both families need an entry even when a test makes one fail, because ipInterfaceEntry looks
    // them up with at(), which throws for an absent key.
    std::map<std::uint16_t, FamilyAnswer> families{{layout::familyIpv4, {}}, {layout::familyIpv6, {}}};
    bool exportsIpInterfaceEntry = true;
    std::uint32_t bestResult = 0;
    std::uint32_t bestIndex = 17;
    // The default -1 never equals the counter, which starts at 0, so no allocation fails.
    int failAllocation = -1; // the allocation (0-based) that runs out of memory
    bool throwFromIfEntry = false;

    int allocations = 0;
    // Blocks handed out and not yet freed; empty again once the inspected code has released
    // everything.
    std::set<void *> live;
    int nativeCalls = 0;
    std::u16string aliasSeen;
    std::vector<std::uint8_t> socketAddressSeen;

    // The functions capture this, so the table must not outlive the fake, and they see fields
    // changed after the table was built. The exception is exportsIpInterfaceEntry, which is read
    // once, here.
    IpHelperTable table()
    {
        IpHelperTable rows;
        rows.localAlloc = [this](std::uint32_t flags, std::size_t bytes) -> void * {
            // A wrong flag is refused before the counter moves. With failAllocation 1, the first
            // request compares 0 and succeeds, the second compares 1 and gets null. A refused
            // request never enters live.
            if (flags != layout::zeroInitialised || allocations++ == failAllocation)
                return nullptr;
            void *block = std::calloc(1, bytes);
            live.insert(block);
            return block;
        };
        rows.localFree = [this](void *block) {
            // erase returns 1 only for a block that is still live, so a second free or a foreign
            // pointer fails the test. QVERIFY then returns from the lambda, and std::free is not
            // reached.
            QVERIFY(live.erase(block) == 1);
            std::free(block);
        };
        rows.convertInterfaceAliasToLuid = [this](const char16_t *name, void *luidBlock) -> std::uint32_t {
            ++nativeCalls;
            aliasSeen = name;
            // On an error the LUID block stays as it was allocated, all zero.
            if (aliasResult == 0)
                std::memcpy(luidBlock, &luid, sizeof luid);
            return aliasResult;
        };
        rows.getIfEntry2Ex = [this](std::uint32_t level, void *row) -> std::uint32_t { return ifEntry(level, row); };
        if (exportsIpInterfaceEntry)
            rows.getIpInterfaceEntry = [this](void *row) -> std::uint32_t { return ipInterfaceEntry(row); };
        rows.getBestInterfaceEx = [this](void *address, void *indexBlock) -> std::uint32_t {
            ++nativeCalls;
            const auto *bytes = static_cast<const std::uint8_t *>(address);
            // Copied during the call, because the caller owns the buffer and may free it before
            // the test compares the bytes.
            socketAddressSeen.assign(bytes, bytes + layout::socketAddressBytes);
            // The index is written even with an error result, so the caller has to judge by the
            // result: the "another error" route row carries a usable index 17 and still expects no
            // answer.
            std::memcpy(indexBlock, &bestIndex, sizeof bestIndex);
            return bestResult;
        };
        return rows;
    }

    // Fills the adapter row for both inspections. Either key is enough: the LUID that the alias
    // conversion gives or the index that getBestInterfaceEx gives. Only when neither matches, or
    // the level is wrong, is the row refused.
    std::uint32_t ifEntry(std::uint32_t level, void *row)
    {
        ++nativeCalls;
        if (throwFromIfEntry)
            throw std::runtime_error("native failure");
        auto *bytes = static_cast<std::uint8_t *>(row);
        std::uint64_t askedLuid;
        std::uint32_t askedIndex;
        // The row is raw bytes addressed by offsets, so values are copied in and out with memcpy,
        // which needs neither alignment nor a matching struct.
        std::memcpy(&askedLuid, bytes + layout::interfaceRowLuid, 8);
        std::memcpy(&askedIndex, bytes + layout::interfaceRowIndex, 4);
        if (level != layout::entryWithoutStatistics || (askedLuid != luid && askedIndex != index))
            return 1168;
        const std::uint64_t answeredLuid = rowMatches ? luid : luid + 1;
        const std::uint32_t answeredIndex = rowMatches ? index : index + 1;
        std::memcpy(bytes + layout::interfaceRowLuid, &answeredLuid, 8);
        std::memcpy(bytes + layout::interfaceRowIndex, &answeredIndex, 4);
        std::memcpy(bytes + layout::interfaceRowGuid, guid.data(), 16);
        // The limit counts UTF-16 units, hence the factor 2 for bytes. No terminator is written: a
        // shorter alias ends at the zeros of the fresh block, and one that fills the field has no
        // NUL at all.
        std::memcpy(bytes + layout::interfaceRowAlias, alias.data(),
                    std::min(alias.size(), layout::interfaceRowAliasUnits) * 2);
        bytes[layout::interfaceRowStatusFlags] = hardware ? 0x01 : 0x00;
        std::memcpy(bytes + layout::interfaceRowOperStatus, &operStatus, 4);
        // Returned after the row is fully written, so a failing read still leaves plausible data
        // behind and only the result tells it apart.
        return ifEntryResult;
    }

    std::uint32_t ipInterfaceEntry(void *row)
    {
        ++nativeCalls;
        auto *bytes = static_cast<std::uint8_t *>(row);
        std::uint16_t family;
        std::uint64_t askedLuid;
        std::memcpy(&family, bytes + layout::ipInterfaceRowFamily, 2);
        std::memcpy(&askedLuid, bytes + layout::ipInterfaceRowLuid, 8);
        const FamilyAnswer &answer = families.at(family);
        // A wrong LUID takes precedence and gives 87; otherwise the family's own error is returned
        // and the flags stay untouched.
        if (askedLuid != luid || answer.result != 0)
            return askedLuid != luid ? 87 : answer.result;
        // Flips the first stored byte of the LUID, 0x11 to 0xee on a little-endian machine, while
        // the call still reports success.
        if (answer.wrongLuid)
            bytes[layout::ipInterfaceRowLuid] ^= 0xff;
        bytes[layout::ipInterfaceRowForwarding] = answer.forwarding ? 1 : 0;
        bytes[layout::ipInterfaceRowWeakHostSend] = answer.weakHostSend ? 1 : 0;
        return 0;
    }
};

constexpr std::uint32_t notConfigured = 1168;
// Typed empty values, since QCOMPARE wants the same type on both sides and std::nullopt alone has
// another.
const std::optional<AdapterSettings> noSettings;
const std::optional<RouteAnswer> noAnswer;

using Arrange = std::function<void(FakeIpHelper &)>;

} // namespace

Q_DECLARE_METATYPE(Arrange)

class TestIpHelperInspection : public QObject {
    Q_OBJECT

private:
    FakeIpHelper stack;

private slots:
    // QTest calls this before each test function and each data row, so counters, live blocks and
    // arranged answers do not carry over.
    void init() { stack = FakeIpHelper(); }

    // Every path frees what it allocated, whatever it answered.
    void cleanup() { QVERIFY2(stack.live.empty(), "a LocalAlloc block was not freed"); }

    void namesRefusedBeforeAnyNativeCall_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("129 units") << QString(129, u'a');
        QTest::newRow("257 units") << QString(257, u'a');
        // The native function takes a NUL-terminated name and would see only "Ether", which could
        // be a different adapter.
        QTest::newRow("NUL inside") << QStringLiteral("Ether") + QChar(u'\0') + QStringLiteral("net");
    }
    void namesRefusedBeforeAnyNativeCall()
    {
        QFETCH(QString, name);
        auto table = stack.table();
        QCOMPARE(inspectAdapterSettings(table, name.toStdU16String(), false), noSettings);
        QCOMPARE(stack.nativeCalls, 0);
        // Zero allocations as well as zero calls: the name is checked before any block is
        // requested.
        QCOMPARE(stack.allocations, 0);
    }

    void longestAliasIsPassedWhole()
    {
        const std::u16string name(longestAdapterName, u'n');
        auto table = stack.table();
        QCOMPARE(inspectAdapterSettings(table, name, false), std::optional(AdapterSettings::up(std::nullopt)));
        QVERIFY(stack.aliasSeen == name);
    }

    void missingAdapter_data()
    {
        QTest::addColumn<quint32>("result");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("missing");
        QTest::newRow("file not found") << 2u << "Ethernet" << true;
        QTest::newRow("not found") << 1168u << "Ethernet" << true;
        // Result 87 counts as a missing adapter only for "tavrin-tun-" followed by exactly twelve
        // lower-case hex digits. The rows below break that pattern by another name, by upper case
        // and by a thirteenth digit, and each then gives no settings.
        QTest::newRow("87 for our TUN name") << 87u << "tavrin-tun-0123456789ab" << true;
        QTest::newRow("87 for another name") << 87u << "Ethernet" << false;
        QTest::newRow("87 for upper-case hex") << 87u << "tavrin-tun-0123456789AB" << false;
        QTest::newRow("87 for a longer TUN name") << 87u << "tavrin-tun-0123456789abc" << false;
        QTest::newRow("another error") << 5u << "tavrin-tun-0123456789ab" << false;
    }
    void missingAdapter()
    {
        QFETCH(quint32, result);
        QFETCH(QString, name);
        QFETCH(bool, missing);
        stack.aliasResult = result;
        auto table = stack.table();
        const auto settings = inspectAdapterSettings(table, name.toStdU16String(), false);
        // Missing is a definite answer, while noSettings means that the state could not be
        // determined.
        QCOMPARE(settings, missing ? std::optional(AdapterSettings::missing()) : noSettings);
    }

    void adapterSettings_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<bool>("inspectIp");
        QTest::addColumn<std::optional<AdapterSettings>>("expected");
        const auto none = std::optional<AdapterSettings>();
        // The argument is the verdict on the IP settings: true, false, or nullopt when there was
        // nothing to judge or no inspection was asked for.
        const auto up = [](std::optional<bool> safe) { return std::optional(AdapterSettings::up(safe)); };

        QTest::newRow("down") << Arrange([](FakeIpHelper &s) { s.operStatus = 2; }) << true
                              << std::optional(AdapterSettings::down());
        QTest::newRow("up, not inspected, not hardware")
            << Arrange([](FakeIpHelper &s) { s.hardware = false; }) << false << up(std::nullopt);
        // The same adapter as in the row above, but asking for the IP inspection turns the answer
        // into none.
        QTest::newRow("up, inspected, not hardware")
            << Arrange([](FakeIpHelper &s) { s.hardware = false; }) << true << none;
        QTest::newRow("both families clean") << Arrange([](FakeIpHelper &) {}) << true << up(true);
        // One family with forwarding or weak-host send is enough for false, however the other one
        // looks.
        QTest::newRow("IPv4 forwarding, IPv6 clean")
            << Arrange([](FakeIpHelper &s) { s.families[layout::familyIpv4].forwarding = true; }) << true << up(false);
        QTest::newRow("IPv6 weak-host send")
            << Arrange([](FakeIpHelper &s) { s.families[layout::familyIpv6].weakHostSend = true; }) << true
            << up(false);
        // A family that is not configured is left out, and the verdict rests on the other one.
        QTest::newRow("only IPv6, clean")
            << Arrange([](FakeIpHelper &s) { s.families[layout::familyIpv4].result = notConfigured; }) << true
            << up(true);
        QTest::newRow("no family configured") << Arrange([](FakeIpHelper &s) {
            s.families[layout::familyIpv4].result = notConfigured;
            s.families[layout::familyIpv6].result = notConfigured;
        }) << true << up(std::nullopt);
        // Any other error differs from not configured: the clean IPv4 answer does not suffice, and
        // the result is none.
        QTest::newRow("IPv6 unreadable") << Arrange([](FakeIpHelper &s) { s.families[layout::familyIpv6].result = 5; })
                                         << true << none;
        QTest::newRow("IP row of another adapter")
            << Arrange([](FakeIpHelper &s) { s.families[layout::familyIpv4].wrongLuid = true; }) << true << none;
        QTest::newRow("system without GetIpInterfaceEntry")
            << Arrange([](FakeIpHelper &s) { s.exportsIpInterfaceEntry = false; }) << true << none;
        // The fake would answer a row lookup for LUID 0 here, so the refusal has to come from the
        // inspected code.
        QTest::newRow("zero LUID") << Arrange([](FakeIpHelper &s) { s.luid = 0; }) << false << none;
        QTest::newRow("row read fails") << Arrange([](FakeIpHelper &s) { s.ifEntryResult = 5; }) << false << none;
        QTest::newRow("row of another adapter")
            << Arrange([](FakeIpHelper &s) { s.rowMatches = false; }) << false << none;
    }
    void adapterSettings()
    {
        QFETCH(Arrange, arrange);
        QFETCH(bool, inspectIp);
        QFETCH(std::optional<AdapterSettings>, expected);
        // Has to run before table(), which decides there whether getIpInterfaceEntry is filled in.
        arrange(stack);
        auto table = stack.table();
        QCOMPARE(inspectAdapterSettings(table, u"Ethernet", inspectIp), expected);
    }

    void everyFailedAllocationFreesTheOthers()
    {
        // Each round fails one request later. With failing at 2, two blocks are already live and
        // must be freed. As no native call is seen in any round, at least four blocks are
        // requested before the first call.
        for (int failing = 0; failing < 4; ++failing) {
            // QTest runs init once for the whole function, so each round resets the fake itself to
            // start counting allocations from 0 again.
            init();
            stack.failAllocation = failing;
            auto table = stack.table();
            QCOMPARE(inspectAdapterSettings(table, u"Ethernet", true), noSettings);
            QVERIFY(stack.live.empty());
            QCOMPARE(stack.nativeCalls, 0);
        }
        // The route inspection is tried with its first three requests failing; here only the
        // answer and the freeing are checked.
        for (int failing = 0; failing < 3; ++failing) {
            init();
            stack.failAllocation = failing;
            auto table = stack.table();
            QCOMPARE(inspectRouteInterface(table, {192, 0, 2, 1}), noAnswer);
            QVERIFY(stack.live.empty());
        }
    }

    void nativeExceptionPassesAndFrees()
    {
        // The throw comes from the adapter row read, when blocks are already allocated. The
        // exception must reach the caller unchanged, and cleanup() then checks that unwinding
        // freed the blocks.
        stack.throwFromIfEntry = true;
        auto table = stack.table();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, inspectAdapterSettings(table, u"Ethernet", false));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, inspectRouteInterface(table, {192, 0, 2, 1}));
    }

    void routeAnswers_data()
    {
        QTest::addColumn<quint32>("bestResult");
        QTest::addColumn<quint32>("bestIndex");
        QTest::addColumn<bool>("rowMatches");
        QTest::addColumn<int>("answer"); // 0 none, 1 no route, 2 interface
        QTest::newRow("not found") << 1168u << 0u << true << 1;
        QTest::newRow("network unreachable") << 1231u << 0u << true << 1;
        QTest::newRow("an interface") << 0u << 17u << true << 2;
        // Success with index 0 names no interface, yet it is not reported as "no route" either:
        // the answer is none.
        QTest::newRow("index 0") << 0u << 0u << true << 0;
        QTest::newRow("another error") << 87u << 17u << true << 0;
        QTest::newRow("row of another index") << 0u << 17u << false << 0;
    }
    void routeAnswers()
    {
        QFETCH(quint32, bestResult);
        QFETCH(quint32, bestIndex);
        QFETCH(bool, rowMatches);
        QFETCH(int, answer);
        stack.bestResult = bestResult;
        stack.bestIndex = bestIndex;
        stack.rowMatches = rowMatches;
        auto table = stack.table();
        const auto route = inspectRouteInterface(table, {192, 0, 2, 1});
        // Tells none apart from the two real answers; having no route is still a value.
        QCOMPARE(route.has_value(), answer != 0);
        if (answer == 1)
            QCOMPARE(*route, RouteAnswer::withoutRoute());
        if (answer == 2) {
            // QVERIFY leaves the function on failure, so the lines below dereference only an
            // adapter that is present.
            QVERIFY(route->adapter().has_value());
            QVERIFY(route->adapter()->name() == u"Ethernet");
            QVERIFY(route->adapter()->physicalUp());
        }
    }

    void routeInterfaceFlags_data()
    {
        QTest::addColumn<bool>("hardware");
        QTest::addColumn<quint32>("operStatus");
        QTest::addColumn<bool>("physicalUp");
        QTest::addColumn<bool>("up");
        QTest::newRow("hardware, up") << true << 1u << true << true;
        QTest::newRow("hardware, down") << true << 2u << false << false;
        // up follows the operational status alone, while physicalUp also needs the hardware flag.
        QTest::newRow("virtual, up") << false << 1u << false << true;
    }
    void routeInterfaceFlags()
    {
        QFETCH(bool, hardware);
        QFETCH(quint32, operStatus);
        stack.hardware = hardware;
        stack.operStatus = operStatus;
        auto table = stack.table();
        const auto route = inspectRouteInterface(table, {192, 0, 2, 1});
        QVERIFY(route && route->adapter());
        // QTEST compares with the column of that name in the current row, which is why the two
        // expected values are not fetched above.
        QTEST(route->adapter()->physicalUp(), "physicalUp");
        QTEST(route->adapter()->up(), "up");
    }

    void socketAddressLayout_data()
    {
        QTest::addColumn<std::vector<std::uint8_t>>("address");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("offset");
        // Family 2 with the address at byte 4, after family and port. IPv6 is family 23 on
        // Windows, and its address starts at byte 8 because the flow information comes first.
        QTest::newRow("IPv4") << std::vector<std::uint8_t>{198, 51, 100, 7} << 2 << 4;
        std::vector<std::uint8_t> ipv6(16);
        // Bytes 0x20 to 0x2f, all different and none zero, so a shifted, reversed or shortened
        // copy cannot match.
        for (int byte = 0; byte < 16; ++byte)
            ipv6[byte] = static_cast<std::uint8_t>(0x20 + byte);
        QTest::newRow("IPv6") << ipv6 << 23 << 8;
    }
    void socketAddressLayout()
    {
        QFETCH(std::vector<std::uint8_t>, address);
        QFETCH(int, family);
        QFETCH(int, offset);
        auto table = stack.table();
        QVERIFY(inspectRouteInterface(table, address));
        // The whole buffer is compared, so the port and every other byte outside family and
        // address must be zero. The family sits in the first byte, low byte first.
        std::vector<std::uint8_t> expected(layout::socketAddressBytes, 0);
        expected[0] = static_cast<std::uint8_t>(family);
        std::copy(address.begin(), address.end(), expected.begin() + offset);
        QVERIFY(stack.socketAddressSeen == expected);
    }

    void malformedAddressGivesNoneWithoutNativeCall()
    {
        auto table = stack.table();
        // Five bytes and no bytes: neither is an IPv4 or IPv6 length, so the native functions are
        // not asked.
        QCOMPARE(inspectRouteInterface(table, {192, 0, 2, 1, 9}), noAnswer);
        QCOMPARE(inspectRouteInterface(table, {}), noAnswer);
        QCOMPARE(stack.nativeCalls, 0);
    }

    void aliasIsReadUpToItsNulOrTheRowsEnd()
    {
        // Joined from pieces because a string built from one literal pointer would end at the NUL
        // and lose the junk behind it.
        stack.alias = std::u16string(u"Wi-Fi") + u'\0' + u"junk";
        auto table = stack.table();
        QVERIFY(inspectRouteInterface(table, {192, 0, 2, 1})->adapter()->name() == u"Wi-Fi");
        stack.alias = std::u16string(300, u'x'); // a row without terminator
        // The fake cuts the 300 units to the field's size and leaves no NUL, so reading has to
        // stop after 257 units instead of running into the next field.
        QCOMPARE(inspectRouteInterface(table, {192, 0, 2, 1})->adapter()->name().size(), 257u);
    }

    void guidTextIsLowerCaseZeroPaddedAndBraced()
    {
        const std::array<std::uint8_t, 16> guid{0x0a, 0x00, 0x00, 0x00, 0x0b, 0x00, 0x0c, 0x00,
                                                0xd1, 0x02, 0x00, 0xef, 0x00, 0x00, 0x00, 0x0f};
        // The first three groups are stored low byte first, so 0a 00 00 00 reads 0000000a and 0b
        // 00 reads 000b. The last eight bytes keep their order: d1 02 reads d102.
        QCOMPARE(guidText(guid.data()), std::string("{0000000a-000b-000c-d102-00ef0000000f}"));
        const auto route = inspectRouteInterface(stack.table(), {192, 0, 2, 1});
        // The same rule through the adapter row, with the fake's default bytes: 01 02 03 04
        // becomes 04030201, while 09 0a stays 090a.
        QCOMPARE(route->adapter()->guid(), std::string("{04030201-0605-0807-090a-0b0c0d0e0f00}"));
    }
};

QTEST_GUILESS_MAIN(TestIpHelperInspection)
#include "test_ip_helper_inspection.moc"
