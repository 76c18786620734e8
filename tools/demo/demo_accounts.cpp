#include "demo_accounts.h"

#include <QStringList>

#include <algorithm>

namespace tavrin::demo {

namespace {

constexpr qint64 gibibyte = 1024LL * 1024 * 1024;

} // namespace

QList<DemoAccount> demoAccounts()
{
    return {
        {QStringLiteral("demo"), QStringLiteral("demo-password"), QStringLiteral("演示用户"),
         QStringLiteral("ordinary: 37.5 GiB of 200 GiB used"), 200 * gibibyte, 75 * gibibyte / 2},
        {QStringLiteral("unlimited"), QStringLiteral("demo-password"), QStringLiteral("不限量用户"),
         QStringLiteral("no quota, 512 GiB used"), 0, 512 * gibibyte},
        {QStringLiteral("used-up"), QStringLiteral("demo-password"), QStringLiteral("流量用尽用户"),
         QStringLiteral("quota used up: 50 GiB of 50 GiB"), 50 * gibibyte, 50 * gibibyte},
    };
}

nlohmann::ordered_json usageAnswer(const DemoAccount &account, const QStringList &nodeIds)
{
    using Json = nlohmann::ordered_json;
    Json rows = Json::array();
    const qsizetype rowCount = std::min<qsizetype>(nodeIds.size(), 5);
    qint64 up = 0;
    qint64 down = 0;
    for (qsizetype row = 0; row < rowCount; ++row) {
        const qint64 share = account.usedBytes / rowCount;
        rows.push_back(Json{{"node_id", nodeIds.at(row).toStdString()},
                            {"device_id", "demo-device"},
                            {"up_bytes", share / 10},
                            {"down_bytes", share - share / 10}});
        up += share / 10;
        down += share - share / 10;
    }
    return Json{{"total_up_bytes", up},
                {"total_down_bytes", down},
                {"used_bytes", account.usedBytes},
                {"quota_bytes", account.quotaBytes},
                {"items", rows}};
}

} // namespace tavrin::demo
