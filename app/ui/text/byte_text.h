#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin {

// The account's traffic in binary units: "1023 B", "1.00 KiB", "1.50 GiB",
// up to PiB; two decimals from KiB on.
QString byteText(qint64 bytes);

} // namespace tavrin
