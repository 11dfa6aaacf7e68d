#pragma once

namespace dj::view {

// Makes the font families the skin names resolve to installed fonts: adds
// every TrueType file of the program's "font" folder (share/orvato/font),
// then substitutes the skin's families with Liberation Sans, DejaVu Sans and
// Liberation Serif. Call once, on the GUI thread, before any skin view is
// created; calling again changes nothing.
void installSkinFonts();

}  // namespace dj::view
