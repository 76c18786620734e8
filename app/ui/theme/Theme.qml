pragma Singleton
import QtQuick
import Tavrin

// The one theme of the window: every screen reads its colours here, and the
// settings page sets its mode.
ThemePalette {
}
