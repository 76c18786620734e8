#pragma once

namespace tavrin {

// Which nodes the catalog page lists.
enum class CatalogFilter {
    all,
    available,
    unavailable,
    untested,
    skipped,
};

} // namespace tavrin
