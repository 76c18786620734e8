#pragma once

#include <model/catalog_filter.h>
#include <model/direct_test_status.h>

#include <QList>
#include <QString>

namespace tavrin {

// How many of the listed nodes stand where in testing.
struct TestCounts {
    int listed = 0;
    int passed = 0;
    int failed = 0;
    int skipped = 0;

    // Counts `statuses`, one per listed node.
    static TestCounts of(const QList<DirectTestStatus> &statuses);
    int untested() const { return listed - passed - failed - skipped; }
};

enum class ChipTone { plain, passed, error };

struct FilterChip {
    CatalogFilter filter;
    QString label;
    ChipTone tone;
};

// The filter chips in their order: "全部 N", "检测通过 n", "检测失败 n",
// "待检测 n", and "未参测 n" only when some node is skipped.
QList<FilterChip> filterChips(const TestCounts &counts);

// The test-all button: "全部测试" while no user test runs; "停止检测"
// during one, with "· done/total" when it covers the whole catalog
// (`manualTestTotal` above 0) and `queued` nodes are still waiting.
QString testAllButtonText(bool measuringManually, int manualTestTotal, int queued);

// The line shown instead of node sections when the filters leave none.
QString emptyCatalogText(int listed);

} // namespace tavrin
