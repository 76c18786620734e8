#pragma once

#include <QByteArray>
#include <QString>

namespace tavrin {

// Whether `name` is one the client draws for its own TUN adapter:
// "tavrin-tun-" and 12 lower-case hexadecimal digits, nothing before or
// after (not even a line feed). Every guard operation refuses any other
// name, so the guard can never touch a foreign adapter.
bool isOwnTunAdapterName(const QString &name);

// The adapter name that the 6 bytes `random` spell, two zero-padded
// lower-case digits each. Any other length is a programming error.
QString tunAdapterNameFrom(const QByteArray &random);

// The count of random bytes a name is drawn from.
inline constexpr int tunAdapterNameBytes = 6;

} // namespace tavrin
