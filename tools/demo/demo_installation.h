#pragma once

#include <QString>

namespace tavrin::demo {

// Fills the new folder `folder` with what a Windows installation holds, by
// the Windows names the update expects: this build's client as tavrin.exe
// and the core files beside it. With a `version`, the demo version file
// names it, so the same build runs as that version. Throws when a file
// cannot be placed.
void writeClientFolder(const QString &folder, const QString &version = {});

// The demo client's installation, a copy of the build's client in `home`,
// which the demo's update replaces; the build tree is never renamed.
// Returns the folder; throws when it cannot be made.
QString installDemoClient(const QString &home);

// The client executable in an installation folder.
QString clientProgramIn(const QString &folder);

} // namespace tavrin::demo
