#pragma once

#include <QByteArray>

namespace tavrin {

// Bytes from the operating system's cryptographically secure source.
QByteArray secureRandomBytes(int count);

} // namespace tavrin
