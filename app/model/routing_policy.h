#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace tavrin {

// Which traffic goes through the node. Private and local destinations always
// go direct, whatever the preset.
enum class RoutingPreset {
    custom,      // only the policy's own domains and ranges go through the node
    bypassChina, // mainland China goes direct, everything else through the node
    proxyList,   // the default lists plus the core's blocked and Google lists
    global,      // everything through the node
};

// The presets in the order the selector offers them.
inline constexpr std::array<RoutingPreset, 4> routingPresets{RoutingPreset::custom, RoutingPreset::bypassChina,
                                                             RoutingPreset::proxyList, RoutingPreset::global};

// What the selector shows: the preset texts of the routing texts.
QString routingPresetLabel(RoutingPreset preset);
// The name kept in the policy file ("custom", "bypassChina", ...).
QString routingPresetName(RoutingPreset preset);
// The preset of a stored name; none for anything else (names are case-sensitive).
std::optional<RoutingPreset> routingPresetFromName(QStringView name);

// The domains and address ranges of the default policy: what "restore
// defaults" puts back in the editor and what `proxyList` routes through the
// node. Already in normalised form.
const QStringList &defaultRoutingDomains();
const QStringList &defaultRoutingIps();

// The user's routing choice. A value: copies are independent and nothing
// changes one after it is made. The lists only ever come from `parse` or the
// defaults, so every entry is normalised, the lists hold no duplicates and at
// most `entryLimit` entries each.
class RoutingPolicy {
public:
    static constexpr int entryLimit = 1000;
    static constexpr qsizetype textLimit = 65536; // UTF-16 code units per list text

    // The default policy: `custom` with the default lists.
    RoutingPolicy();

    // Reads the two editor texts, one entry a line, into a `custom` policy.
    // Blank lines are skipped; "*.Example.COM." becomes "example.com" (the
    // domain and all its subdomains); address ranges become their network
    // address, and IPv4-mapped IPv6 entries their plain IPv4 form. Duplicates
    // collapse to their first line. Throws FormatFailure with the text shown
    // to the user, naming the list and, for a rejected entry, its line number
    // counted with the blank lines.
    static RoutingPolicy parse(QStringView domainText, QStringView ipText);

    const QStringList &domains() const { return m_domains; }
    const QStringList &ips() const { return m_ips; }
    RoutingPreset preset() const { return m_preset; }

    RoutingPolicy withPreset(RoutingPreset preset) const;

    friend bool operator==(const RoutingPolicy &, const RoutingPolicy &) = default;

private:
    RoutingPolicy(QStringList domains, QStringList ips, RoutingPreset preset);

    QStringList m_domains;
    QStringList m_ips;
    RoutingPreset m_preset = RoutingPreset::custom;
};

} // namespace tavrin
