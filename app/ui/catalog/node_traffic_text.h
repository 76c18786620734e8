#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin {

// A server's traffic in GB, or TB from 1000 (or 1024) GB on, with base 1024
// when `binary`, else 1000. Two decimals; a figure above zero that would read
// 0.00 is "<0.01"; `compact` drops trailing zeros ("10 GB", "10.5 GB").
QString _nodeTrafficText(qint64 bytes, bool binary, bool compact = false);

} // namespace tavrin
