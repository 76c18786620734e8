#pragma once

#include <QString>

#include <optional>

namespace tavrin::platform {

// The per-user folder the storage directory lives under: LOCALAPPDATA on
// Windows. Elsewhere LOCALAPPDATA is honoured when set (tests point it at a
// scratch folder), then the XDG data home. None when nothing is usable.
std::optional<QString> localAppDataRoot();

// How the storage directory hangs below that folder.
QString storageDirectoryBelow(const QString &root);

} // namespace tavrin::platform
