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
constexpr auto iconFamily = "Material Icons";

} // namespace

void applyScreenDefaults()
{
    QFont::insertSubstitution(QString::fromLatin1(screenFamily), QString::fromLatin1(cjkFamily));
    // Where the system has the font (Debian) its face is the one drawn, and
    // a second copy would only hold the file's bytes in memory; elsewhere
    // (Windows) the built-in copy is the only way the ligatures resolve.
    if (!QFontDatabase::hasFamily(QString::fromLatin1(iconFamily)))
        QFontDatabase::addApplicationFont(QString::fromLatin1(iconFontResource));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

} // namespace tavrin
