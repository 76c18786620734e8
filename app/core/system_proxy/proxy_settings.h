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

    bool operator==(const ProxySettings &) const = default;
};

inline const QString proxyEnableName = QStringLiteral("ProxyEnable");
inline const QString proxyServerName = QStringLiteral("ProxyServer");
inline const QString autoConfigUrlName = QStringLiteral("AutoConfigURL");

// The snapshot in the output of `reg query` on the Internet Settings key; a
// later line for the same value replaces an earlier one.
ProxySettings parseProxySettings(const QString &queryOutput);

// Whether a ProxyEnable text switches the manual proxy on: absent is off; a
// number (hexadecimal after "0x") is on unless it is 0; any other text is on.
bool _manualEnabled(const std::optional<QString> &text);

} // namespace tavrin
