/*
 * Turns test statuses and the progress of a test run into the catalog page's chip, button and
 * empty-list wording. The statuses are tallied first, and the chips take their numbers from that
 * tally.
 */
#include "catalog_page_text.h"

#include "catalog_texts.h"

namespace tavrin {

TestCounts TestCounts::of(const QList<DirectTestStatus> &statuses)
{
    TestCounts counts;
    counts.listed = int(statuses.size());
    for (const DirectTestStatus status : statuses) {
        // A status matching none of these three adds only to listed, and so shows up in
        // untested(): 10 listed with 4 passed, 1 failed and 2 skipped leaves 3.
        counts.passed += status == DirectTestStatus::passed ? 1 : 0;
        counts.failed += status == DirectTestStatus::failed ? 1 : 0;
        counts.skipped += status == DirectTestStatus::skipped ? 1 : 0;
    }
    return counts;
}

QList<FilterChip> filterChips(const TestCounts &counts)
{
    QList<FilterChip> chips{
        {CatalogFilter::all, allChipText(counts.listed), ChipTone::plain},
        {CatalogFilter::available, passedChipText(counts.passed), ChipTone::passed},
        {CatalogFilter::unavailable, failedChipText(counts.failed), ChipTone::error},
        {CatalogFilter::untested, untestedChipText(counts.untested()), ChipTone::plain},
    };
    if (counts.skipped >= 1)
        chips.append({CatalogFilter::skipped, skippedChipText(counts.skipped), ChipTone::plain});
    return chips;
}

QString testAllButtonText(bool measuringManually, int manualTestTotal, int queued)
{
    if (!measuringManually)
        return testEveryNodeText();
    if (manualTestTotal < 1)
        return stopTestsText();
    // Whatever has left the queue counts as done: a total of 12 with 5 queued reads 7/12.
    return stopTestsProgressText(manualTestTotal - queued, manualTestTotal);
}

QString emptyCatalogText(int listed)
{
    return listed > 0 ? noMatchingNodesText() : noCatalogText();
}

} // namespace tavrin
