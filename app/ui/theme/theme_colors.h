#pragma once

#include <QColor>

namespace tavrin {

// The colours of one brightness of the client's theme: the brand's
// choices, and the roles a scheme seeded from 0xFFB01030 gives them.
struct ThemeColors {
    QColor primary; // also the accent of the active node
    QColor onPrimary;
    QColor surface; // the page background
    QColor onSurface;
    QColor surfaceContainerLow; // app bar and navigation bar
    QColor outlineVariant;
    QColor error;
    QColor onError;
    QColor errorContainer; // the error banner
    QColor onErrorContainer;
    QColor mutedText; // secondary lines of cards and rows
    QColor passed;    // "检测通过": a dark green on light, a light green on dark
    QColor scrim;     // behind a modal dialog: darkens the page in both brightnesses

    bool operator==(const ThemeColors &) const = default;
};

// The table for the light or the dark brightness.
const ThemeColors &themeColors(bool dark);

} // namespace tavrin
