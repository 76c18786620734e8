#include "vps_provider.h"

#include "catalog_texts.h"
#include <model/provider_labels.h>

#include <QRegularExpression>

namespace tavrin {

namespace {

struct Provider {
    QString label;
    QStringList keys;
};

// Lower-case, every dash as "-", and no blanks or apostrophes: how both a
// node's name and a provider key are compared.
QString comparable(const QString &text)
{
    static const QRegularExpression dashes(QStringLiteral("[\u2013\u2014]"));
    static const QRegularExpression dropped(QStringLiteral("[\\s'\u2019]"));
    return text.toLower().replace(dashes, QStringLiteral("-")).remove(dropped);
}

const QList<Provider> &providers()
{
    static const QList<Provider> list{
        {QStringLiteral("KhanWebHost"), {QStringLiteral("khanwebhost")}},
        {QStringLiteral("Gullo’s"), {QStringLiteral("gullos")}},
        {QStringLiteral("Karvl"), {QStringLiteral("karvl")}},
        {QStringLiteral("ByteVirt"), {QStringLiteral("bytevirt")}},
        {providerALabel(), {QStringLiteral("natvps")}},
        {providerBLabel(), {}},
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
        QStringList keys = provider.keys;
        keys.append(provider.label);
        for (const QString &key : std::as_const(keys)) {
            const QString wanted = comparable(key);
            if (text == wanted || text.endsWith(u'-' + wanted))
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
