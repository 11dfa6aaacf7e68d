/*
 * Builds a constant table of element classes from the families' X-macro row files and answers
 * lookups on it by class name or by family. Each include block redefines DJ_ROW (DJ_CONTAINER for
 * containers) so that the rows expand into entries instead of the class declarations the headers
 * made from them. Both lookups scan the table through catalogue(), so the end marker stays out of
 * their sight, and the pointers they return point into the table and must not be deleted.
 */
#include "skin/controls/catalogue/catalogue.h"

#include "skin/controls/catalogue/browsers.h"
#include "skin/controls/catalogue/buttons.h"
#include "skin/controls/catalogue/cbgs.h"
#include "skin/controls/catalogue/containers.h"
#include "skin/controls/catalogue/dropzones.h"
#include "skin/controls/catalogue/logos.h"
#include "skin/controls/catalogue/panels.h"
#include "skin/controls/catalogue/rhythmviews.h"
#include "skin/controls/catalogue/rows.h"
#include "skin/controls/catalogue/sliders.h"
#include "skin/controls/catalogue/textzones.h"

// Each family joins the catalogue with its header above and one block in
// the table below:
//
//   #define DJ_ROW(cls, definition) DJ_CATALOGUE_ENTRY(skin_buttons, cls, definition)
//   #include "skin/controls/catalogue/buttons.def"
//   #undef DJ_ROW

namespace dj::view {

namespace {

// The cbgs rows carry their inner namespace into the strings, so that family reads
// "rhythm::skin_cbgs" and its classes "dj::view::rhythm::...". The order of the blocks sets the
// order in which catalogue() yields the families.
const catalogue_entry kEntries[] = {
#define DJ_ROW(cls, definition) DJ_CATALOGUE_ENTRY(rhythm::skin_cbgs, rhythm::cls, definition)
#include "skin/controls/catalogue/cbgs.def"
#undef DJ_ROW
#define DJ_ROW(cls, definition) DJ_CATALOGUE_ENTRY(skin_buttons, cls, definition)
#include "skin/controls/catalogue/buttons.def"
#undef DJ_ROW
#define DJ_ROW(cls, definition) DJ_CATALOGUE_ENTRY(skin_dropzones, cls, definition)
#include "skin/controls/catalogue/dropzones.def"
#undef DJ_ROW
#define DJ_ROW(cls, definition) DJ_CATALOGUE_ENTRY(skin_logos, cls, definition)
#include "skin/controls/catalogue/logos.def"
#undef DJ_ROW
#define DJ_ROW(cls, definition) DJ_CATALOGUE_ENTRY(skin_browsers, cls, definition)
#include "skin/controls/catalogue/browsers.def"
#undef DJ_ROW
#define DJ_ROW(cls, definition) DJ_CATALOGUE_ENTRY(skin_textzones, cls, definition)
#include "skin/controls/catalogue/textzones.def"
#undef DJ_ROW
#define DJ_ROW(cls, definition) DJ_CATALOGUE_ENTRY(skin_panels, cls, definition)
#include "skin/controls/catalogue/panels.def"
#undef DJ_ROW
#define DJ_CONTAINER(base, cls, argument) DJ_CATALOGUE_ARGUMENT_ENTRY(base, cls, argument)
#include "skin/controls/catalogue/containers.def"
#undef DJ_CONTAINER
#define DJ_ROW(cls, definition) DJ_CATALOGUE_ENTRY(skin_rhythm_views, cls, definition)
#include "skin/controls/catalogue/rhythm.def"
#undef DJ_ROW
#define DJ_ROW(cls, definition) DJ_CATALOGUE_ENTRY(skin_sliders, cls, definition)
#include "skin/controls/catalogue/sliders.def"
#undef DJ_ROW
    // The end marker, left out of catalogue().
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

std::span<const catalogue_entry> catalogue() {
  return std::span<const catalogue_entry>(kEntries, std::size(kEntries) - 1);
}

// A short name gets the prefix before the case-sensitive comparison: "close_button" becomes
// "dj::view::close_button". A class in the inner namespace still needs its "rhythm::" part.
const catalogue_entry* find_catalogue_entry(const QString& name) {
  const QString full =
      name.startsWith(QLatin1String("dj::view::")) ? name : QStringLiteral("dj::view::") + name;
  for (const catalogue_entry& entry : catalogue()) {
    if (full == QLatin1String(entry.name)) return &entry;
  }
  return nullptr;
}

// The family must match the stringised base exactly, for example "skin_buttons"; an unknown one
// gives an empty list.
QList<const catalogue_entry*> catalogue_family(const QString& family) {
  QList<const catalogue_entry*> entries;
  for (const catalogue_entry& entry : catalogue()) {
    if (family == QLatin1String(entry.family)) entries << &entry;
  }
  return entries;
}

}  // namespace dj::view
