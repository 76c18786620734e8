/*
 * Stores the two inputs of the theme, chosen mode and system brightness, and emits one shared
 * signal when either differs, upon which bindings read the colours again.
 */
#include "theme_palette.h"

#include "theme_texts.h"

namespace tavrin {

void ThemePalette::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    // Stored before the signal, so that handlers reading back see the new mode.
    m_mode = mode;
    emit changed();
}

void ThemePalette::setSystemDark(bool dark)
{
    if (dark == m_systemDark)
        return;
    m_systemDark = dark;
    emit changed();
}

double ThemePalette::stateLayerOpacity(bool pressed, bool keyboardFocus, bool hovered)
{
    if (pressed)
        return 0.12;
    if (keyboardFocus)
        return 0.10;
    return hovered ? 0.08 : 0.0;
}

QString ThemePalette::modeLabel(Mode mode)
{
    switch (mode) {
    case Mode::system:
        return systemThemeText();
    case Mode::light:
        return lightThemeText();
    case Mode::dark:
        return darkThemeText();
    }
    Q_UNREACHABLE();
}

} // namespace tavrin
