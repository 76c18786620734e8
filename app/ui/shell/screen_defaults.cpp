#include "screen_defaults.h"

#include <QFont>
#include <QFontDatabase>
#include <QLocale>

namespace tavrin {

namespace {

// The screens name one family; the face that draws it is chosen here, so a
// platform with another CJK face changes one line.
constexpr auto screenFamily = "QuorvelSans";
constexpr auto cjkFamily = "Noto Sans CJK SC";

} // namespace

void applyScreenDefaults()
{
    QFont::insertSubstitution(QString::fromLatin1(screenFamily), QString::fromLatin1(cjkFamily));
    // Where the system already has the font this only adds it once more;
    // elsewhere (Windows) it is the only way the ligatures resolve.
    QFontDatabase::addApplicationFont(QString::fromLatin1(iconFontResource));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

} // namespace tavrin
