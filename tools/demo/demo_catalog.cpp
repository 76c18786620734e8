/*
 * Builds the demo's node catalog from a fixed table, with figures computed from a node's position
 * and the given time, so the same arguments give the same catalog. demoCatalog picks a row for
 * each position and hands it to catalogItem, which adds the provider and health figures to the
 * JSON item. The row's index is also the fake node's index that DemoService looks up through
 * fakeNodeOf, so reordering the table changes both the fake node behind an id and the state it
 * shows.
 */
#include "demo_catalog.h"

#include <array>

namespace tavrin::demo {

namespace {

using Json = nlohmann::ordered_json;

// Holds plain pointers to literals so that the table can be constexpr. A table with fewer rows
// than demoFakeNodeCount would still compile and leave null pointers in its last rows.
struct BaseNode {
    const char *id;
    const char *name;
    const char *country;
    const char *continent;
};

// The ids follow the deployment's provider rules, so the provider filter
// lists every provider.
constexpr std::array<BaseNode, demoFakeNodeCount> baseNodes{{
    {"jp", "东京 1", "JP", "asia"},
    {"sg", "新加坡 1", "SG", "asia"},
    {"hk-bytevirt", "香港", "HK", "asia"},
    {"sg-vps-taxi", "新加坡 2", "SG", "asia"},
    {"tw-karvl", "台北", "TW", "asia"},
    {"kr-natvps", "首尔", "KR", "asia"},
    {"ae-karvl", "迪拜", "AE", "asia"},
    {"gullo-tokyo", "东京 2", "JP", "asia"},
    {"de", "法兰克福", "DE", "europe"},
    {"nl", "阿姆斯特丹", "NL", "europe"},
    {"se", "斯德哥尔摩", "SE", "europe"},
    {"tr", "伊斯坦布尔", "TR", "europe"},
    {"uk", "伦敦", "GB", "europe"},
    {"fr-karvl", "巴黎", "FR", "europe"},
    {"fi-natvps", "赫尔辛基", "FI", "europe"},
    {"pl-karvl", "华沙", "PL", "europe"},
    {"gullo-dublin", "都柏林", "IE", "europe"},
    {"us-tx", "达拉斯", "US", "americas"},
    {"us-ca-karvl", "洛杉矶", "US", "americas"},
    {"ca-natvps", "多伦多", "CA", "americas"},
    {"br-karvl", "圣保罗", "BR", "americas"},
    {"mx-natvps", "墨西哥城", "MX", "americas"},
    {"cl-karvl", "圣地亚哥", "CL", "americas"},
    {"za", "约翰内斯堡", "ZA", "africa"},
    {"za-natvps", "开普敦", "ZA", "africa"},
    {"au-karvl", "悉尼", "AU", "oceania"},
    {"nz-natvps", "奥克兰", "NZ", "oceania"},
    {"gullo-sydney", "墨尔本", "AU", "oceania"},
    {"is-karvl", "雷克雅未克", "IS", "other"},
    {"ar-natvps", "布宜诺斯艾利斯", "AR", "americas"},
}};

// Marks the catalog item and fills deniedNode, from which DemoService takes the id it forbids
// grants for, so the list and the controller agree.
constexpr const char *deniedId = "kr-natvps";

constexpr qint64 gigabyte = 1000LL * 1000 * 1000;
constexpr qint64 gibibyte = 1024LL * 1024 * 1024;

std::string timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// The provider's figures in one of six states, by the node's position.
void addProviderFigures(Json &item, int position, const QDateTime &now)
{
    // Starting from the first of the month avoids clipping the day, and December leads to January
    // of the next year. The empty time means midnight.
    const QDateTime nextMonth = QDateTime(QDate(now.date().year(), now.date().month(), 1).addMonths(1), {}, Qt::UTC);
    // Ranges from 20 to 919 GB, below the 1000 GB and 2048 GiB capacities, so what remains is
    // positive; its half stays below 500 GB. Position 30 gives 1110 % 900 + 20 = 230 GB.
    const qint64 used = (position * 37 % 900 + 20) * gigabyte;
    // Thirty is a multiple of six, so a node repeated under a new id shows the same state as the
    // first time, with other amounts.
    switch (position % 6) {
    case 0: // current, decimal units
        item["provider_capacity_bytes"] = 1000 * gigabyte;
        item["provider_remaining_bytes"] = 1000 * gigabyte - used;
        item["provider_used_bytes"] = used;
        item["provider_usage_status"] = "current";
        item["provider_observed_at"] = timeText(now.addSecs(-300));
        item["provider_reset_at"] = timeText(nextMonth);
        break;
    case 1: // current, binary units
        item["provider_capacity_bytes"] = 2048 * gibibyte;
        item["provider_remaining_bytes"] = 2048 * gibibyte - used;
        item["provider_used_bytes"] = used;
        item["provider_capacity_unit"] = "binary";
        item["provider_observed_at"] = timeText(now.addSecs(-900));
        break;
    case 2: // the provider's panel could not be read lately
        item["provider_capacity_bytes"] = 1000 * gigabyte;
        item["provider_used_bytes"] = used;
        item["provider_usage_status"] = "stale";
        item["provider_observed_at"] = timeText(now.addDays(-2));
        break;
    case 3: // the month turned over since the last reading
        item["provider_capacity_bytes"] = 500 * gigabyte;
        item["provider_used_bytes"] = used / 2;
        item["provider_usage_status"] = "reset_passed";
        item["provider_observed_at"] = timeText(now.addDays(-3));
        break;
    case 4: // no figures at all
        break;
    default: // current, but too old to count
        item["provider_capacity_bytes"] = 1000 * gigabyte;
        item["provider_remaining_bytes"] = 1000 * gigabyte - used;
        item["provider_used_bytes"] = used;
        item["provider_usage_status"] = "current";
        item["provider_observed_at"] = timeText(now.addDays(-4));
        break;
    }
}

void addHealthFigures(Json &item, int position, const QDateTime &now)
{
    const std::string observed = timeText(now.addSecs(-60));
    // The product is taken before the remainder, so the latency runs from 30 to 289 ms: position
    // 20 gives 340 % 260 + 30 = 110.
    item["latency_ms"] = 30 + position * 17 % 260;
    item["last_checked"] = observed;
    item["memory_usage_percent"] = 20 + position * 13 % 70;
    item["memory_usage_observed_at"] = observed;
    item["recent_score_active_accounts"] = position * 7 % 40;
    item["recent_score_active_accounts_observed_at"] = observed;
    // Other positions lack the key altogether. Position 9 reports 12 * 41 = 492 GB received and 60
    // GB sent, marked stale; position 3 has fresh figures.
    if (position % 3 == 0) {
        item["server_month_traffic"] = Json{{"received_bytes", (position + 3) * 41 * gigabyte},
                                            {"sent_bytes", (position + 3) * 5 * gigabyte},
                                            {"observed_at", observed},
                                            {"stale", position % 9 == 0}};
    }
}

Json catalogItem(const BaseNode &base, const QString &id, const QString &name, int position, const QDateTime &now)
{
    Json item{{"id", id.toStdString()},      {"name", name.toStdString()}, {"country", base.country},
              {"continent", base.continent}, {"can_connect", true},        {"can_test_direct", false}};
    // Compares the full id, so a repeat such as kr-natvps-1 stays connectable.
    if (id == QLatin1String(deniedId)) {
        item["authorization"] = "denied";
        item["can_connect"] = false;
    }
    addProviderFigures(item, position, now);
    addHealthFigures(item, position, now);
    return item;
}

} // namespace

DemoCatalog demoCatalog(int nodeCount, const QDateTime &now)
{
    DemoCatalog catalog;
    catalog.deniedNode = QString::fromLatin1(deniedId);
    catalog.refusingNode = QStringLiteral("ae-karvl");
    catalog.rejectingNode = QStringLiteral("cl-karvl");
    // No nodes gives an empty array. The rejecting node, at position 22, is listed only from 23
    // nodes on.
    for (int position = 0; position < nodeCount; ++position) {
        const int fakeNode = position % demoFakeNodeCount;
        const BaseNode &base = baseNodes.at(static_cast<std::size_t>(fakeNode));
        // Position 36 gives fake node 6 and round 1, hence the id ae-karvl-1, which shares the
        // refusing fake node with ae-karvl.
        const int round = position / demoFakeNodeCount;
        QString id = QString::fromLatin1(base.id);
        QString name = QString::fromUtf8(base.name);
        if (round > 0) {
            id += QStringLiteral("-%1").arg(round);
            name += QStringLiteral(" #%1").arg(round);
        }
        catalog.items.push_back(catalogItem(base, id, name, position, now));
        catalog.fakeNodeOf.insert(id, fakeNode);
    }
    return catalog;
}

} // namespace tavrin::demo
