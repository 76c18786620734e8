#pragma once

#include <QString>

namespace tavrin {

// The PowerShell scripts through which the TUN guard reads and disables its
// own adapter when the native calls cannot.

// Writes "missing", "up" or "down" for the adapter `name` (hidden adapters
// included). `name` is placed between single quotes, so it must be an own
// TUN adapter name, which holds no quote.
QString adapterStatusScript(const QString &name);

// Disables the adapter named by the environment variable VPN_TUN_ADAPTER if
// it is up, without asking; exits 7 when it is still up afterwards.
QString disableAdapterScript();

} // namespace tavrin
