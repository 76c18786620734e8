#pragma once

namespace tavrin {

// What every screen assumes of the process: the "QuorvelSans" family the
// screens name resolves to a face with the Chinese characters, the icon font
// is loaded, and numbers and dates read as English (United States) whatever
// the system's locale. Called once before the first screen is created.
void applyScreenDefaults();

} // namespace tavrin
