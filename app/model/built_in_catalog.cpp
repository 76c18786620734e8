/*
 * Supplies a fixed list of nodes, grouped by continent. buildCatalog expands a compact table into
 * NodeEntry values that share one reason text; builtInCatalog runs it on first use and hands out
 * the same list from then on. The table holds descriptive fields and no connection settings.
 */
#include "built_in_catalog.h"

#include "provider_labels.h"
#include <model/texts/catalog_texts.h>

namespace tavrin {

namespace {

QList<NodeEntry> buildCatalog()
{
    // The name is a QString because one row joins a label to it at run time; the other fields
    // point at literals, which live as long as the program.
    struct Row {
        const char16_t *id;
        QString name;
        const char16_t *country;
        const char16_t *continent;
    };
    // The catalog keeps this row order. Ids are distinct, and a new row's id should be too, since
    // rows are copied without being compared. An id does not give the country code: "uk" goes with
    // "GB" and "gullo-fin" with "FI".
    const Row rows[] = {
        {u"hk-bytevirt", QStringLiteral("中国-香港-ByteVirt"), u"HK", u"asia"},
        {u"hk-karvl", QStringLiteral("中国-香港-Karvl"), u"HK", u"asia"},
        {u"jp", QStringLiteral("日本-东京-KhanWebHost"), u"JP", u"asia"},
        {u"jp-natvps", QStringLiteral("日本-NatVPS"), u"JP", u"asia"},
        {u"jp-karvl", QStringLiteral("日本-东京-Karvl"), u"JP", u"asia"},
        {u"sg", QStringLiteral("新加坡-新加坡-KhanWebHost"), u"SG", u"asia"},
        {u"gullo-sgp", QStringLiteral("新加坡-新加坡-Gullo\u2019s"), u"SG", u"asia"},
        {u"sg-natvps", QStringLiteral("新加坡-新加坡-NatVPS"), u"SG", u"asia"},
        {u"sg-vps-taxi", QStringLiteral("新加坡-新加坡-") + providerBLabel(), u"SG", u"asia"},
        {u"narwhal-tw2", QStringLiteral("中国-台湾-独角鲸云"), u"TW", u"asia"},
        {u"narwhal-ae1", QStringLiteral("阿联酋-迪拜-独角鲸云"), u"AE", u"asia"},
        {u"narwhal-ph3", QStringLiteral("菲律宾-马尼拉-独角鲸云"), u"PH", u"asia"},
        {u"de", QStringLiteral("德国-法兰克福-KhanWebHost"), u"DE", u"europe"},
        {u"gullo-de", QStringLiteral("德国-德国-Gullo\u2019s"), u"DE", u"europe"},
        {u"nl", QStringLiteral("荷兰-阿姆斯特丹-KhanWebHost"), u"NL", u"europe"},
        {u"gullo-nl", QStringLiteral("荷兰-阿姆斯特丹-Gullo\u2019s"), u"NL", u"europe"},
        {u"gullo-fr", QStringLiteral("法国-法国-Gullo\u2019s"), u"FR", u"europe"},
        {u"se", QStringLiteral("瑞典-斯德哥尔摩-KhanWebHost"), u"SE", u"europe"},
        {u"tr", QStringLiteral("土耳其-伊斯坦布尔-KhanWebHost"), u"TR", u"europe"},
        {u"narwhal-tr3", QStringLiteral("土耳其-布尔萨-独角鲸云"), u"TR", u"europe"},
        {u"gullo-bg", QStringLiteral("保加利亚-索非亚-Gullo\u2019s"), u"BG", u"europe"},
        {u"uk", QStringLiteral("英国-雷迪奇-KhanWebHost"), u"GB", u"europe"},
        {u"gullo-fin", QStringLiteral("芬兰-赫尔辛基-Gullo\u2019s"), u"FI", u"europe"},
        {u"narwhal-gr1", QStringLiteral("希腊-雅典-独角鲸云"), u"GR", u"europe"},
        {u"gullo-pl", QStringLiteral("波兰-华沙-Gullo\u2019s"), u"PL", u"europe"},
        {u"us-la-karvl", QStringLiteral("美国-洛杉矶-Karvl"), u"US", u"americas"},
        {u"us-tx", QStringLiteral("美国-休斯敦-KhanWebHost"), u"US", u"americas"},
        {u"gullo-ca", QStringLiteral("加拿大-蒙特利尔-Gullo\u2019s"), u"CA", u"americas"},
        {u"gullo-ny", QStringLiteral("美国-布法罗-Gullo\u2019s"), u"US", u"americas"},
        {u"gullo-chi", QStringLiteral("美国-芝加哥-Gullo\u2019s"), u"US", u"americas"},
        {u"za", QStringLiteral("南非-约翰内斯堡-KhanWebHost"), u"ZA", u"africa"},
    };

    const QString reason = builtInNodeReasonText();
    QList<NodeEntry> nodes;
    nodes.reserve(std::size(rows));
    for (const Row &row : rows) {
        // fromUtf16 reads up to the terminating zero and copies the text, so no entry refers to
        // `rows` after the return. Designated initializers must follow the order in which
        // NodeEntry declares its members.
        nodes.append(NodeEntry{
            .id = QString::fromUtf16(row.id),
            .name = row.name,
            .country = QString::fromUtf16(row.country),
            .continent = QString::fromUtf16(row.continent),
            .reason = reason,
        });
    }
    return nodes;
}

} // namespace

const QList<NodeEntry> &builtInCatalog()
{
    // Initialization of a local static runs once, even when threads make the first call together.
    // The reason text and provider label are therefore fixed at that call, and the returned
    // reference stays valid until static objects are destroyed at exit.
    static const QList<NodeEntry> catalog = buildCatalog();
    return catalog;
}

} // namespace tavrin
