/*
 * Answers two questions through a table of IP Helper functions: what state a named adapter is in,
 * and which adapter carries the route to an address. Both inspections check their input and the
 * table rows they need, allocate zeroed blocks, write a key into a block, call the function and
 * copy fields out at fixed offsets. The adapter path goes from alias to LUID to interface row to
 * the IP row of each family; the route path goes from address to index to interface row. An
 * unclear answer ends as none, kept apart from a definite "missing" or "without route".
 */
#include "ip_helper_inspection.h"

#include <array>
#include <cstring>

namespace tavrin::platform {

namespace layout = ip_helper_layout;
namespace result = ip_helper_result;

namespace {

// One zeroed LocalAlloc block, freed with LocalFree whichever way the
// inspection leaves, exceptions included.
class LocalBlock {
public:
    // The allocation may yield null, so a block must be tested before its bytes are touched.
    LocalBlock(const IpHelperTable &table, std::size_t bytes)
        : m_table(table), m_data(table.localAlloc(layout::zeroInitialised, bytes))
    {
    }
    ~LocalBlock()
    {
        if (m_data)
            m_table.localFree(m_data);
    }
    // A copy would free the same memory a second time.
    LocalBlock(const LocalBlock &) = delete;
    LocalBlock &operator=(const LocalBlock &) = delete;

    explicit operator bool() const { return m_data != nullptr; }
    void *data() const { return m_data; }
    std::uint8_t *bytes() const { return static_cast<std::uint8_t *>(m_data); }

    // Copies byte by byte because a field may sit at any offset, such as 41. Nothing checks the
    // range: `offset` plus the size of T must stay within the allocated bytes.
    template<typename T>
    T read(std::size_t offset) const
    {
        T value;
        std::memcpy(&value, bytes() + offset, sizeof value);
        return value;
    }
    template<typename T>
    void write(std::size_t offset, T value) const
    {
        std::memcpy(bytes() + offset, &value, sizeof value);
    }

private:
    // Held by reference, so the table must outlive the block that frees through it.
    const IpHelperTable &m_table;
    void *m_data;
};

// The form of the TUN adapters this client creates: "tavrin-tun-" and twelve
// lower-case hexadecimal digits.
bool isOwnTunName(std::u16string_view name)
{
    // The prefix has 11 units, so only names of exactly 23 units pass; upper-case digits fail.
    constexpr std::u16string_view prefix = u"tavrin-tun-";
    if (name.size() != prefix.size() + 12 || name.substr(0, prefix.size()) != prefix)
        return false;
    for (const char16_t unit : name.substr(prefix.size())) {
        if (!((unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f')))
            return false;
    }
    return true;
}

// A NUL inside the name would end the alias early for Windows, and a different adapter could be
// looked up.
bool isAcceptableAlias(std::u16string_view name)
{
    return !name.empty() && name.size() <= longestAdapterName && name.find(u'\0') == std::u16string_view::npos;
}

// Reads the IP settings of one family. None stops the inspection, false
// means unsafe, true means examined and clean; an unconfigured family is
// reported as `skipped`.
enum class FamilyVerdict { unreadable, unsafe, clean, skipped };

FamilyVerdict inspectFamily(const IpHelperTable &table, const LocalBlock &row, std::uint16_t family, std::uint64_t luid)
{
    // The caller hands in the same block for both families, so what the previous call left must be
    // cleared.
    std::memset(row.data(), 0, layout::ipInterfaceRowBytes);
    row.write(layout::ipInterfaceRowFamily, family);
    row.write(layout::ipInterfaceRowLuid, luid);
    row.write(layout::ipInterfaceRowIndex, std::uint32_t{0});
    const std::uint32_t code = table.getIpInterfaceEntry(row.data());
    if (code == result::notFound)
        return FamilyVerdict::skipped;
    // The LUID read back must be the one asked for, or the flags below could describe another
    // interface.
    if (code != result::success || row.read<std::uint64_t>(layout::ipInterfaceRowLuid) != luid)
        return FamilyVerdict::unreadable;
    const bool forwarding = row.read<std::uint8_t>(layout::ipInterfaceRowForwarding) != 0;
    const bool weakHostSend = row.read<std::uint8_t>(layout::ipInterfaceRowWeakHostSend) != 0;
    return forwarding || weakHostSend ? FamilyVerdict::unsafe : FamilyVerdict::clean;
}

// A hardware adapter is safe when no configured family forwards or sends
// with weak-host rules; any other adapter cannot be vouched for.
std::optional<AdapterSettings> inspectIpSettings(const IpHelperTable &table, const LocalBlock &interfaceRow,
                                                 const LocalBlock &ipRow, std::uint64_t luid)
{
    const bool hardware = (interfaceRow.read<std::uint8_t>(layout::interfaceRowStatusFlags) & 0x01) != 0;
    // This row is tested here and not in hasRows, so a missing or down adapter is still reported
    // without it.
    if (!hardware || !table.getIpInterfaceEntry)
        return std::nullopt;
    bool examined = false;
    // Clean IPv4 with IPv6 not found gives up(true); neither family found gives up with safety
    // unknown. Unsafe IPv4 ends the loop before IPv6 is read, while clean IPv4 followed by
    // unreadable IPv6 gives none.
    for (const std::uint16_t family : {layout::familyIpv4, layout::familyIpv6}) {
        switch (inspectFamily(table, ipRow, family, luid)) {
        case FamilyVerdict::unreadable:
            return std::nullopt;
        case FamilyVerdict::unsafe:
            return AdapterSettings::up(false);
        case FamilyVerdict::clean:
            examined = true;
            break;
        case FamilyVerdict::skipped:
            break;
        }
    }
    return AdapterSettings::up(examined ? std::optional<bool>(true) : std::nullopt);
}

// The rows both inspections use; calling an empty std::function would throw.
bool hasRows(const IpHelperTable &table)
{
    return table.localAlloc && table.localFree && table.getIfEntry2Ex;
}

RouteInterface routeInterfaceFrom(const LocalBlock &row)
{
    const auto *alias = reinterpret_cast<const char16_t *>(row.bytes() + layout::interfaceRowAlias);
    std::u16string name;
    // Stops at the first NUL or after 257 units, so an unterminated alias cannot run on: 28 + 257
    // * 2 = 542, well inside the 1352-byte row.
    for (std::size_t unit = 0; unit < layout::interfaceRowAliasUnits; ++unit) {
        char16_t value;
        std::memcpy(&value, alias + unit, sizeof value);
        if (value == u'\0')
            break;
        name.push_back(value);
    }
    const bool hardware = (row.read<std::uint8_t>(layout::interfaceRowStatusFlags) & 0x01) != 0;
    const bool up = row.read<std::uint32_t>(layout::interfaceRowOperStatus) == layout::operStatusUp;
    return RouteInterface::create(guidText(row.bytes() + layout::interfaceRowGuid), std::move(name), hardware, up);
}

} // namespace

std::optional<AdapterSettings> inspectAdapterSettings(const IpHelperTable &table, std::u16string_view name,
                                                      bool inspectIp)
{
    if (!isAcceptableAlias(name) || !hasRows(table) || !table.convertInterfaceAliasToLuid)
        return std::nullopt;
    // One unit more than the name, left zero as the terminator a string_view does not promise: 128
    // units take 258 bytes.
    const LocalBlock alias(table, (name.size() + 1) * sizeof(char16_t));
    const LocalBlock luidBlock(table, layout::luidBytes);
    const LocalBlock interfaceRow(table, layout::interfaceRowBytes);
    const LocalBlock ipRow(table, layout::ipInterfaceRowBytes);
    if (!alias || !luidBlock || !interfaceRow || !ipRow)
        return std::nullopt;

    std::memcpy(alias.data(), name.data(), name.size() * sizeof(char16_t));
    const std::uint32_t lookup =
        table.convertInterfaceAliasToLuid(static_cast<const char16_t *>(alias.data()), luidBlock.data());
    // Windows answers 87 rather than "not found" for some names it has never
    // seen; only for our own TUN names can we be sure that means "gone".
    if (lookup == result::fileNotFound || lookup == result::notFound
        || (lookup == result::invalidParameter && isOwnTunName(name)))
        return AdapterSettings::missing();
    const auto luid = luidBlock.read<std::uint64_t>(0);
    // A zero LUID is refused even on success, since it could not serve as the key of the row
    // query.
    if (lookup != result::success || luid == 0)
        return std::nullopt;

    // The index stays zero, so the LUID alone selects the row.
    interfaceRow.write(layout::interfaceRowLuid, luid);
    if (table.getIfEntry2Ex(layout::entryWithoutStatistics, interfaceRow.data()) != result::success
        || interfaceRow.read<std::uint64_t>(layout::interfaceRowLuid) != luid)
        return std::nullopt;
    if (interfaceRow.read<std::uint32_t>(layout::interfaceRowOperStatus) != layout::operStatusUp)
        return AdapterSettings::down();
    // Without the IP inspection a non-hardware adapter can also be reported as up; with it, such
    // an adapter ends as none.
    if (!inspectIp)
        return AdapterSettings::up(std::nullopt);
    return inspectIpSettings(table, interfaceRow, ipRow, luid);
}

std::optional<RouteAnswer> inspectRouteInterface(const IpHelperTable &table, const std::vector<std::uint8_t> &address)
{
    if ((address.size() != 4 && address.size() != 16) || !hasRows(table) || !table.getBestInterfaceEx)
        return std::nullopt;
    const LocalBlock socketAddress(table, layout::socketAddressBytes);
    const LocalBlock index(table, sizeof(std::uint32_t));
    const LocalBlock interfaceRow(table, layout::interfaceRowBytes);
    if (!socketAddress || !index || !interfaceRow)
        return std::nullopt;

    const bool ipv4 = address.size() == 4;
    socketAddress.write(0, ipv4 ? layout::familyIpv4 : layout::familyIpv6);
    // The address starts at byte 4 for IPv4 and 8 for IPv6, where it ends at 24 of 28. Port and
    // scope stay zero.
    std::memcpy(socketAddress.bytes() + (ipv4 ? layout::socketAddressIpv4 : layout::socketAddressIpv6), address.data(),
                address.size());
    const std::uint32_t code = table.getBestInterfaceEx(socketAddress.data(), index.data());
    // Having no route is a definite answer; other error codes give none.
    if (code == result::notFound || code == result::networkUnreachable)
        return RouteAnswer::withoutRoute();
    const auto interfaceIndex = index.read<std::uint32_t>(0);
    if (code != result::success || interfaceIndex == 0)
        return std::nullopt;

    // Here the LUID stays zero and the index is the key, checked again after the call.
    interfaceRow.write(layout::interfaceRowIndex, interfaceIndex);
    if (table.getIfEntry2Ex(layout::entryWithoutStatistics, interfaceRow.data()) != result::success
        || interfaceRow.read<std::uint32_t>(layout::interfaceRowIndex) != interfaceIndex)
        return std::nullopt;
    return RouteAnswer::through(routeInterfaceFrom(interfaceRow));
}

std::string guidText(const std::uint8_t *guid)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    const auto appendHex = [&](std::uint64_t value, int width) {
        // Starts at the highest digit and keeps leading zeros: width 4 shifts by 12, 8, 4 and 0.
        for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
            text.push_back(digits[(value >> shift) & 0x0f]);
    };
    // The first three GUID fields are stored lowest byte first, so bytes 78 56 34 12 print as
    // 12345678.
    const auto littleEndian = [guid](int offset, int bytes) {
        std::uint64_t value = 0;
        for (int byte = bytes - 1; byte >= 0; --byte)
            value = (value << 8) | guid[offset + byte];
        return value;
    };
    text.push_back('{');
    appendHex(littleEndian(0, 4), 8);
    text.push_back('-');
    appendHex(littleEndian(4, 2), 4);
    text.push_back('-');
    appendHex(littleEndian(6, 2), 4);
    text.push_back('-');
    // The last eight bytes print in stored order, split after two into groups of 4 and 12 digits.
    for (int byte = 8; byte < 16; ++byte) {
        if (byte == 10)
            text.push_back('-');
        appendHex(guid[byte], 2);
    }
    text.push_back('}');
    return text;
}

} // namespace tavrin::platform
