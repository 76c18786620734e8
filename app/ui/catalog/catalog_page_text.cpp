#include "catalog_page_text.h"

namespace tavrin {

TestCounts TestCounts::of(const QList<DirectTestStatus> &statuses)
{
    TestCounts counts;
    counts.listed = int(statuses.size());
    for (const DirectTestStatus status : statuses) {
        counts.passed += status == DirectTestStatus::passed ? 1 : 0;
        counts.failed += status == DirectTestStatus::failed ? 1 : 0;
        counts.skipped += status == DirectTestStatus::skipped ? 1 : 0;
    }
    return counts;
}

QList<FilterChip> filterChips(const TestCounts &counts)
{
    QList<FilterChip> chips{
        {CatalogFilter::all, QStringLiteral("全部 ") + QString::number(counts.listed), ChipTone::plain},
        {CatalogFilter::available, QStringLiteral("检测通过 ") + QString::number(counts.passed), ChipTone::passed},
        {CatalogFilter::unavailable, QStringLiteral("检测失败 ") + QString::number(counts.failed), ChipTone::error},
        {CatalogFilter::untested, QStringLiteral("待检测 ") + QString::number(counts.untested()), ChipTone::plain},
    };
    if (counts.skipped >= 1)
        chips.append(
            {CatalogFilter::skipped, QStringLiteral("未参测 ") + QString::number(counts.skipped), ChipTone::plain});
    return chips;
}

QString testAllButtonText(bool measuringManually, int manualTestTotal, int queued)
{
    if (!measuringManually)
        return QStringLiteral("全部测试");
    if (manualTestTotal < 1)
        return QStringLiteral("停止检测");
    return QStringLiteral("停止检测 · ") + QString::number(manualTestTotal - queued) + u'/'
        + QString::number(manualTestTotal);
}

QString emptyCatalogText(int listed)
{
    return listed > 0 ? QStringLiteral("没有符合筛选条件的节点。")
                      : QStringLiteral("尚未取得目录。请刷新或检查管理端连接。");
}

QString groupCountText(qsizetype nodes)
{
    return QString::number(nodes) + QStringLiteral(" 台");
}

} // namespace tavrin
