/*
 * Gives main's unconditional call an empty body to link on POSIX.
 */
#include "library_search.h"

namespace tavrin::host {

void restrictLibrarySearch()
{
}

} // namespace tavrin::host
