/*
 * Turns the text of an IPv4 or IPv6 address into bytes in network order and back into text, and
 * unwraps IPv4 addresses carried inside IPv6 ones. A colon anywhere in the text selects the IPv6
 * path; its last part may still be a dotted quad, which goes through the same strict IPv4 parser.
 * Malformed text gives none instead of a partial address. The parsers keep no state between calls.
 */
#include "ip_address.h"

#include <QHostAddress>
#include <QList>

namespace tavrin {

namespace {

std::optional<std::array<std::uint8_t, 4>> parseIpv4(QStringView text)
{
    const auto parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    for (int i = 0; i < 4; ++i) {
        const QStringView part = parts[i];
        // A leading zero is refused because some parsers read "010" as octal 8 and others as 10; a
        // lone "0" passes. Three digits at most also keep the sum below 1000, so it cannot
        // overflow.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == u'0'))
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

std::optional<std::uint16_t> parseGroup(QStringView group)
{
    if (group.isEmpty() || group.size() > 4)
        return std::nullopt;
    std::uint16_t value = 0;
    for (const QChar c : group) {
        // QChar::isDigit also accepts decimal digits of other scripts, so the check against 128
        // limits it to ASCII.
        const int digit = QChar::isDigit(c.unicode()) && c.unicode() < 128 ? c.unicode() - u'0'
            : (c >= u'a' && c <= u'f')                                     ? c.unicode() - u'a' + 10
            : (c >= u'A' && c <= u'F')                                     ? c.unicode() - u'A' + 10
                                                                           : -1;
        if (digit < 0)
            return std::nullopt;
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

// Parses one side of "::" into 16-bit groups; a dotted quad may end the
// address and counts as two groups.
std::optional<QList<std::uint16_t>> parseGroups(QStringView side, bool mayEndWithIpv4)
{
    QList<std::uint16_t> groups;
    if (side.isEmpty())
        return groups;
    const auto parts = side.split(u':');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (mayEndWithIpv4 && i == parts.size() - 1 && parts[i].contains(u'.')) {
            const auto v4 = parseIpv4(parts[i]);
            if (!v4)
                return std::nullopt;
            groups.append(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
            groups.append(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
            continue;
        }
        const auto group = parseGroup(parts[i]);
        if (!group)
            return std::nullopt;
        groups.append(*group);
    }
    return groups;
}

std::optional<std::array<std::uint8_t, 16>> parseIpv6(QStringView text)
{
    const qsizetype gap = text.indexOf(u"::");
    // Searching from gap + 1, not gap + 2, also catches overlapping pairs, so ":::" is refused.
    if (gap >= 0 && text.indexOf(u"::", gap + 1) >= 0)
        return std::nullopt;
    const QStringView head = gap >= 0 ? text.left(gap) : text;
    const QStringView tail = gap >= 0 ? text.mid(gap + 2) : QStringView();
    const auto first = parseGroups(head, gap < 0);
    const auto second = parseGroups(tail, true);
    if (!first || !second)
        return std::nullopt;
    const qsizetype count = first->size() + second->size();
    // With a "::" at most seven groups may be written out, so it stands for at least one zero
    // group.
    if ((gap < 0 && count != 8) || (gap >= 0 && count > 7))
        return std::nullopt;

    QList<std::uint16_t> groups = *first;
    // Zeros fill the gap: "2001:db8::1" has two groups before it and one after, so the list grows
    // to seven and the last group makes eight. The count check above ensures this never cuts
    // groups off.
    groups.resize(8 - second->size(), 0);
    groups.append(*second);
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 8; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
    }
    return bytes;
}

} // namespace

std::optional<IpAddress> IpAddress::parse(QStringView text)
{
    IpAddress address;
    if (text.contains(u':')) {
        const auto bytes = parseIpv6(text);
        if (!bytes)
            return std::nullopt;
        address.family = Family::v6;
        address.bytes = *bytes;
        return address;
    }
    const auto bytes = parseIpv4(text);
    if (!bytes)
        return std::nullopt;
    // An IPv4 address fills only the first four bytes; the family keeps its default, which has to
    // be v4 here and in unmapped().
    std::copy(bytes->begin(), bytes->end(), address.bytes.begin());
    return address;
}

bool IpAddress::isIpv4Mapped() const
{
    if (family != Family::v6)
        return false;
    for (int i = 0; i < 10; ++i)
        if (bytes[i] != 0)
            return false;
    return bytes[10] == 0xff && bytes[11] == 0xff;
}

IpAddress IpAddress::unmapped() const
{
    if (!isIpv4Mapped())
        return *this;
    IpAddress v4;
    std::copy(bytes.begin() + 12, bytes.end(), v4.bytes.begin());
    return v4;
}

QString IpAddress::toString() const
{
    if (family == Family::v4)
        return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
    Q_IPV6ADDR raw;
    std::copy(bytes.begin(), bytes.end(), raw.c);
    return QHostAddress(raw).toString();
}

} // namespace tavrin
