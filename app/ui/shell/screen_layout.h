#pragma once

namespace tavrin {

// The dashboard puts its navigation in a sidebar from 900 logical pixels on,
// in a bottom bar below that.
bool isWideLayout(double width);

// The sidebar's logo size for a sidebar `height` pixels tall: what is left
// above the navigation, at most 250; 0 when under 48, where logo and title
// are left out.
double sidebarLogoSize(double height);

// Node cards per grid row in `width` pixels: 6 from 950 down to 1 under 290.
int catalogGridColumns(double width);

// The height of a node card when 16-pixel text is drawn `scaledSixteen`
// pixels tall by the user's text scale (kept within 16…80).
double nodeCardHeight(double scaledSixteen);

} // namespace tavrin
