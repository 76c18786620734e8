/*
 * Holds two constant colour tables, one per brightness, and hands out a reference to the one asked
 * for. Each table is built once, on the first call, and lasts until the program ends, so callers
 * may read through the reference without copying.
 */
#include "theme_colors.h"

namespace tavrin {

const ThemeColors &themeColors(bool dark)
{
    // Values are 0xAARRGGBB, and designated initializers must follow the order of the struct's
    // fields. The scrim's alpha of 0x52 is 82 of 255, about 32 percent, so the page still shows
    // through.
    static const ThemeColors light{
        .primary = QColor::fromRgba(0xFFB01030),
        .onPrimary = QColor::fromRgba(0xFFFFFFFF),
        .surface = QColor::fromRgba(0xFFF8F5F3),
        .onSurface = QColor::fromRgba(0xFF2F2426),
        .surfaceContainerLow = QColor::fromRgba(0xFFFFFFFF),
        .outlineVariant = QColor::fromRgba(0xFFE8DEDF),
        .error = QColor::fromRgba(0xFFBA1A1A),
        .onError = QColor::fromRgba(0xFFFFFFFF),
        .errorContainer = QColor::fromRgba(0xFFFFDAD6),
        .onErrorContainer = QColor::fromRgba(0xFF410002),
        .mutedText = QColor::fromRgba(0xFF534344),
        .passed = QColor::fromRgba(0xFF2E7D32),
        .scrim = QColor::fromRgba(0x52000000),
    };
    static const ThemeColors darkColors{
        .primary = QColor::fromRgba(0xFFFFAFC2),
        .onPrimary = QColor::fromRgba(0xFF471020),
        .surface = QColor::fromRgba(0xFF211C20),
        .onSurface = QColor::fromRgba(0xFFF7E6EA),
        .surfaceContainerLow = QColor::fromRgba(0xFF2E2229),
        .outlineVariant = QColor::fromRgba(0xFF514249),
        .error = QColor::fromRgba(0xFFFFB4AB),
        .onError = QColor::fromRgba(0xFF690005),
        .errorContainer = QColor::fromRgba(0xFF93000A),
        .onErrorContainer = QColor::fromRgba(0xFFFFDAD6),
        .mutedText = QColor::fromRgba(0xFFD8C2C3),
        .passed = QColor::fromRgba(0xFF81C784),
        .scrim = QColor::fromRgba(0x52000000),
    };
    return dark ? darkColors : light;
}

} // namespace tavrin
