#pragma once

namespace tavrin {

// The Material Icons font, built into the module (from Debian's
// fonts-material-design-icons-iconfont), so that no platform has to have it
// installed at a path of its own.
inline constexpr char iconFontResource[] = ":/assets/fonts/MaterialIcons-Regular.ttf";

// What every screen assumes of the process: the "QuorvelSans" family the
// screens name resolves to a face with the Chinese characters, the icon font
// is loaded, and numbers and dates read as English (United States) whatever
// the system's locale. Called once before the first screen is created.
void applyScreenDefaults();

} // namespace tavrin
