#pragma once

#include "core_script_format.h"
#include "route_matcher.h"

namespace tavrin::test {

// The script of this start, read from the directory named by
// `coreScriptVariable`.
struct CoreScript {
    QString directory; // empty when not scripted
    CheckScript check;
    RunScript run;
    HostsMap hosts;
};

// Reads the script. A start in run mode whose configuration names a node at
// `nodePort` with an entry in the node runs file takes that entry; any other
// claims the next unclaimed entry of the runs file (by creating
// "claimed-<n>" exclusively, so concurrent starts never share one); once all
// are claimed a start behaves well.
CoreScript loadCoreScript(bool runMode, std::optional<int> nodePort = std::nullopt);

} // namespace tavrin::test
