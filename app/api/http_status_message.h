#pragma once

#include <QString>

namespace tavrin {

// The text shown for an HTTP status that is not a success.
QString httpStatusMessage(int status, const QString &path, bool auth);

} // namespace tavrin
