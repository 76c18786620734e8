/*
 * Spells and recognises the client's own adapter names; the prefix and the count of digits must
 * stay alike in both functions, or a freshly drawn name would be refused.
 */
#include "tun_adapter_name.h"

#include <QRegularExpression>

#include <stdexcept>

namespace tavrin {

namespace {

const QString namePrefix = QStringLiteral("tavrin-tun-");

} // namespace

bool isOwnTunAdapterName(const QString &name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("tavrin-tun-[0-9a-f]{12}")));
    return pattern.match(name).hasMatch();
}

QString tunAdapterNameFrom(const QByteArray &random)
{
    // Two digits per byte: 6 bytes give the 12 digits that isOwnTunAdapterName demands.
    if (random.size() != tunAdapterNameBytes)
        throw std::logic_error("a TUN adapter name is drawn from 6 bytes");
    return namePrefix + QString::fromLatin1(random.toHex());
}

} // namespace tavrin
