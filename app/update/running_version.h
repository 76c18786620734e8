#pragma once

#include <QString>

namespace tavrin {

// The version this client runs as: the build's. Only a demo build may have
// it named instead by the first line of a file beside the executable (the
// build's demo version file), so that the demo's next version can be this
// same build; every other build never looks outside itself.
QString runningClientVersion();

} // namespace tavrin
