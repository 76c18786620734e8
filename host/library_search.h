#pragma once

namespace tavrin::host {

// Narrows where DLLs loaded later by bare name are searched for: the
// application's folder and the system directory, no longer the current
// directory or PATH, where another program may have placed a DLL of the same
// name. Called first thing in main, before anything loads a library. Does
// nothing outside Windows. Plain C++ so the Windows half builds without Qt.
void restrictLibrarySearch();

} // namespace tavrin::host
