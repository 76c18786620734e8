#include "time_text.h"

#include "shared_texts.h"

#include <QLocale>

namespace tavrin {

QString timeText(const std::optional<QDateTime> &time, const QTimeZone &zone)
{
    if (!time || !time->isValid())
        return unknownTimeText();
    // The C locale keeps the digits Western whatever the user's locale.
    return QLocale::c().toString(time->toTimeZone(zone), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace tavrin
