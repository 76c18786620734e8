#pragma once

namespace tavrin::platform {

// Whether this process runs with administrator rights (root elsewhere).
bool isElevated();

} // namespace tavrin::platform
