#pragma once

namespace tavrin {

// Where a node stands in testing, as the catalog page counts and filters it:
// not yet tested, passed, failed, or neither connectable nor testable.
enum class DirectTestStatus { pending, passed, failed, skipped };

} // namespace tavrin
