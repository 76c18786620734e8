/*
 * Keeps the current directory and PATH out of later DLL searches.
 */
#include "library_search.h"

#include <windows.h>

namespace tavrin::host {

void restrictLibrarySearch()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

} // namespace tavrin::host
