#include "vps_provider.h"

#include "catalog_texts.h"
#include <model/provider_labels.h>

namespace tavrin {

namespace {

struct Provider {
    QString label;
    QStringList keys; // comparable, the label's own form among them
};

// Lower-case, every dash as "-", and no blanks or apostrophes: how both a
// node's name and a provider key are compared. A plain loop: this runs for
// every node of every catalog that arrives.
QString comparable(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c == u'\'' || c == u'\u2019')
            continue;
        result.append(c == u'\u2013' || c == u'\u2014' ? QChar(u'-') : c.toLower());
    }
    return result;
}

Provider provider(const QString &label, QStringList keys)
{
    keys.append(label);
    for (QString &key : keys)
        key = comparable(key);
    return {label, keys};
}

const QList<Provider> &providers()
{
    static const QList<Provider> list{
        provider(QStringLiteral("KhanWebHost"), {QStringLiteral("khanwebhost")}),
        provider(QStringLiteral("Gullo’s"), {QStringLiteral("gullos")}),
        provider(QStringLiteral("Karvl"), {QStringLiteral("karvl")}),
        provider(QStringLiteral("ByteVirt"), {QStringLiteral("bytevirt")}),
        provider(providerALabel(), {QStringLiteral("natvps")}),
        provider(providerBLabel(), {}),
    };
    return list;
}

// A name names a provider when its last dash-separated part is one of the
// provider's keys. A provider's own label is always one of its keys; as a
// label may itself contain dashes ("vps-taxi.example"), a key is matched as
// the whole tail of the name, so that such a label is not cut apart.
std::optional<QString> providerOfName(const QString &name)
{
    const QString text = comparable(name);
    for (const Provider &provider : providers()) {
        for (const QString &wanted : provider.keys) {
            if (text.endsWith(wanted)
                && (text.size() == wanted.size() || text.at(text.size() - wanted.size() - 1) == u'-'))
                return provider.label;
        }
    }
    return std::nullopt;
}

std::optional<QString> providerOfId(const QString &id)
{
    static const QStringList khanWebHost{
        QStringLiteral("de"), QStringLiteral("jp"), QStringLiteral("nl"),    QStringLiteral("se"), QStringLiteral("sg"),
        QStringLiteral("tr"), QStringLiteral("uk"), QStringLiteral("us-tx"), QStringLiteral("za"),
    };
    if (khanWebHost.contains(id))
        return QStringLiteral("KhanWebHost");
    if (id == u"hk-bytevirt")
        return QStringLiteral("ByteVirt");
    if (id == u"sg-vps-taxi")
        return providerBLabel();
    if (id.startsWith(u"gullo-"))
        return QStringLiteral("Gullo’s");
    if (id.endsWith(u"-karvl"))
        return QStringLiteral("Karvl");
    if (id.endsWith(u"-natvps"))
        return providerALabel();
    return std::nullopt;
}

} // namespace

QString vpsProvider(const NodeEntry &node)
{
    if (auto byName = providerOfName(node.name))
        return *byName;
    return providerOfId(node.id).value_or(otherGroupText());
}

} // namespace tavrin
