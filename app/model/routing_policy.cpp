/*
 * Builds routing policies from editor text and maps presets to labels and stored names. Both lists
 * go through one line-by-line parser, which hands each trimmed line to a rule for domains or for
 * addresses; the rule returns the normalised entry or nothing. Duplicates are found on the
 * normalised form, and the first bad line ends the parse with an exception, so no partial policy
 * is ever returned.
 */
#include "routing_policy.h"

#include <model/failures/format_failure.h>
#include <model/texts/routing_texts.h>
#include <support/ip_address.h>

#include <QSet>

#include <algorithm>

#include <functional>

namespace tavrin {

namespace {

// Lower case only: normaliseDomain lowers the text before its labels get here.
bool isAsciiLetter(QChar c)
{
    return c >= u'a' && c <= u'z';
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// "^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$", written out: a regular
// expression's "$" would also match before a final line feed, and this runs
// on worker threads too when a stored policy is read.
bool isDomainLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63)
        return false;
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QChar c = label[i];
        // A one-character label is both first and last, so a lone hyphen is refused.
        const bool edge = i == 0 || i == label.size() - 1;
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && (edge || c != u'-'))
            return false;
    }
    return true;
}

std::optional<QString> normaliseDomain(QStringView line)
{
    QString domain = line.toString().toLower();
    // One wildcard prefix and one final dot are dropped. Whatever remains of "*.*.example.com" or
    // "example.com.." then fails the label check, on "*" and on the empty label.
    if (domain.startsWith(QLatin1String("*.")))
        domain.remove(0, 2);
    if (domain.endsWith(u'.'))
        domain.chop(1);
    if (domain.size() >= 254)
        return std::nullopt;

    // The labels are views into `domain`, which must stay unchanged while they are in use.
    const auto labels = QStringView(domain).split(u'.');
    if (labels.size() < 2)
        return std::nullopt;
    for (const QStringView label : labels)
        if (!isDomainLabel(label))
            return std::nullopt;
    // An all-digit last label would make "1.2.3.4" a domain.
    if (!std::any_of(labels.last().begin(), labels.last().end(), isAsciiLetter))
        return std::nullopt;
    return domain;
}

// One to three ASCII digits. QString::toInt would also take a sign, spaces
// and other scripts' digits.
std::optional<int> prefixLength(QStringView text)
{
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    // Three digits give at most 999, so the sum cannot overflow; the caller checks the range for
    // the address family.
    return value;
}

IpAddress networkOf(IpAddress address, int prefix)
{
    for (int i = 0; i < address.byteCount(); ++i) {
        const int bitsBefore = i * 8;
        if (prefix <= bitsBefore)
            address.bytes[i] = 0;
        else if (prefix < bitsBefore + 8)
            address.bytes[i] &= static_cast<std::uint8_t>(0xff << (8 - (prefix - bitsBefore)));
    }
    return address;
}

std::optional<QString> normaliseAddress(QStringView line)
{
    // A zone index names an interface of this computer; it means nothing to
    // the core's routing.
    if (line.contains(u'%'))
        return std::nullopt;
    const auto parts = line.split(u'/');
    if (parts.size() > 2)
        return std::nullopt;
    const auto address = IpAddress::parse(parts[0]);
    if (!address)
        return std::nullopt;
    const bool mapped = address->isIpv4Mapped();

    if (parts.size() == 1)
        return mapped ? address->unmapped().toString() : line.toString();

    // A prefix of 0 is refused, since it would cover the whole address family.
    const auto prefix = prefixLength(parts[1]);
    if (!prefix || *prefix < 1 || *prefix > address->byteCount() * 8)
        return std::nullopt;
    if (mapped) {
        // Only the IPv4 part may be narrowed; "/96" would be all of IPv4.
        if (*prefix <= 96)
            return std::nullopt;
        return networkOf(*address, *prefix).unmapped().toString() + u'/' + QString::number(*prefix - 96);
    }
    return networkOf(*address, *prefix).toString() + u'/' + QString::number(*prefix);
}

using Rule = std::function<std::optional<QString>(QStringView)>;

QStringList parseList(QStringView text, const QString &label, const Rule &rule)
{
    // Checked before the split, which bounds the work done on a huge paste.
    if (text.size() > RoutingPolicy::textLimit)
        throw FormatFailure(routingListTooLongText(label));

    QStringList entries;
    QSet<QString> seen;
    int lineNumber = 0;
    // Every line is checked before the count: a mistake is worth more to the
    // user than being told the list is too long.
    for (const QStringView rawLine : text.split(u'\n')) {
        ++lineNumber;
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        auto entry = rule(line);
        if (!entry)
            throw FormatFailure(routingLineInvalidText(label, lineNumber));
        if (!seen.contains(*entry)) {
            // The set takes its copy first, because the append moves the text out of `entry`.
            seen.insert(*entry);
            entries.append(std::move(*entry));
        }
    }
    // Counts distinct entries, so repeated lines do not use up the limit.
    if (entries.size() > RoutingPolicy::entryLimit)
        throw FormatFailure(routingListFullText(label));
    return entries;
}

} // namespace

QString routingPresetLabel(RoutingPreset preset)
{
    switch (preset) {
    case RoutingPreset::custom:
        return customOnlyPresetText();
    case RoutingPreset::bypassChina:
        return bypassChinaPresetText();
    case RoutingPreset::proxyList:
        return proxyListPresetText();
    case RoutingPreset::global:
        return globalPresetText();
    }
    // A value outside the enum is undefined behaviour here, so stored text has to come in through
    // routingPresetFromName.
    Q_UNREACHABLE();
}

// These names are a storage format: after renaming one, policies saved under the old name no
// longer find their preset.
QString routingPresetName(RoutingPreset preset)
{
    switch (preset) {
    case RoutingPreset::custom:
        return QStringLiteral("custom");
    case RoutingPreset::bypassChina:
        return QStringLiteral("bypassChina");
    case RoutingPreset::proxyList:
        return QStringLiteral("proxyList");
    case RoutingPreset::global:
        return QStringLiteral("global");
    }
    Q_UNREACHABLE();
}

std::optional<RoutingPreset> routingPresetFromName(QStringView name)
{
    // Searches `routingPresets`, so a preset left out of that array could be written but not read
    // back.
    for (const RoutingPreset preset : routingPresets)
        if (name == routingPresetName(preset))
            return preset;
    return std::nullopt;
}

RoutingPolicy::RoutingPolicy() : RoutingPolicy(defaultRoutingDomains(), defaultRoutingIps(), RoutingPreset::custom)
{
}

// Takes the lists as they are, without checking; callers must pass normalised, limited ones.
RoutingPolicy::RoutingPolicy(QStringList domains, QStringList ips, RoutingPreset preset)
    : m_domains(std::move(domains)), m_ips(std::move(ips)), m_preset(preset)
{
}

RoutingPolicy RoutingPolicy::parse(QStringView domainText, QStringView ipText)
{
    // Domains are read first, so when both texts hold a mistake the domain one is reported.
    QStringList domains = parseList(domainText, domainListText(), normaliseDomain);
    QStringList ips = parseList(ipText, QStringLiteral("IP"), normaliseAddress);
    return RoutingPolicy(std::move(domains), std::move(ips), RoutingPreset::custom);
}

RoutingPolicy RoutingPolicy::withPreset(RoutingPreset preset) const
{
    return RoutingPolicy(m_domains, m_ips, preset);
}

} // namespace tavrin
