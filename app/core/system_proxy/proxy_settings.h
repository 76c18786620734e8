#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace tavrin {

// The three WinINet proxy values of the current user as `reg query` shows
// them; an absent value is none. Two snapshots are equal when every field is.
struct ProxySettings {
    std::optional<QString> enabled; // ProxyEnable, "0x0" or "0x1" as reg prints a DWORD
    std::optional<QString> pac;     // AutoConfigURL
    std::optional<QString> server;  // ProxyServer
    // Names of present values that could not be written back unchanged: an
    // unexpected type, or text that may have lost characters on its way
    // through reg.exe's code page or its column padding.
    QSet<QString> inexact;

    // The field of the value called `name`, one of the three names below.
    const std::optional<QString> &value(const QString &name) const;
    std::optional<QString> &value(const QString &name);

    bool operator==(const ProxySettings &) const = default;
};

inline const QString proxyEnableName = QStringLiteral("ProxyEnable");
inline const QString proxyServerName = QStringLiteral("ProxyServer");
inline const QString autoConfigUrlName = QStringLiteral("AutoConfigURL");

// The snapshot in the output of `reg query` on the Internet Settings key; a
// later line for the same value replaces an earlier one. reg.exe prints text
// data as it is, so another value's data that holds line breaks can print
// lines that look like these values: each one found is to be confirmed.
ProxySettings parseProxySettings(const QString &queryOutput);

// Confirms the value `name` of `settings` with the output of
// `reg query KEY /v NAME` (none when that query failed): unless it is the key
// line and exactly one well-formed line for `name`, the value is marked
// inexact (its data spans lines, or the key's listing showed a line that was
// part of another value); otherwise the value is taken from that line.
void confirmProxyValue(ProxySettings &settings, const QString &name, const std::optional<QString> &singleQueryOutput);

// Whether a ProxyEnable text switches the manual proxy on: absent is off; a
// number (hexadecimal after "0x") is on unless it is 0; any other text is on.
bool _manualEnabled(const std::optional<QString> &text);

} // namespace tavrin
