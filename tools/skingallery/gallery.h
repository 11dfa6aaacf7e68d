#pragma once

// The skin gallery: every element of the catalogue's families drawn on a
// dark sheet with its class name, once idle and once lit by a made-up engine
// state, for people to look at.

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <span>

namespace dj::view {
class view_hub;
}

namespace dj::tools {

// One sheet: a catalogue family and the word in its file name,
// skin-gallery-<sheet>.png. A family joins the gallery with one row in the
// table in gallery.cpp.
struct gallery_item;
struct gallery_family {
  const char* family;  // as registered, "skin_buttons"
  const char* sheet;   // "buttons"
  // Draws the sheet's items where the family's elements need contents
  // (the strips); null for draw_family.
  QList<gallery_item> (*draw)() = nullptr;
  int width = 0;   // the size of an element without one of its own,
  int height = 0;  // when not the 96 by 32 default
};
std::span<const gallery_family> gallery_families();

struct gallery_item {
  QString name;  // the class, without "dj::view::"
  QImage idle;   // the element as built
  QImage lit;    // after the lit state reached it
};

// The state the lit half shows: both decks playing a track (title,
// artist, 128 BPM, a key, deck 2 pitched up 2 %, positions) with its
// waveform and beat grid, a four-beat loop and hot cue 1 set, the mixer's
// faders and knobs part way and the effect ranges narrowed; state values
// sent through hub as the engine's relay sends them, positions from the
// engine.
void feed_lit_state(view::view_hub& hub);

// Builds every element of family under a main window of its own and grabs
// it idle and lit. An element without a size of its own is drawn at its
// family's size, or 96 by 32. Needs the engine the views connect to, made by the caller.
QList<gallery_item> draw_family(const QString& family);

// The hot-cue and loop-length strips of deck 1 filled with their buttons,
// at 114, 200 and 333 pixels; lit, the loop length is four beats.
QList<gallery_item> draw_strips();

// The sheet of a family: a title, then each element's name over its idle
// and lit pictures, each framed in a faint dashed line (so an element that
// draws nothing still shows its area).
QImage compose_sheet(const QString& title, const QList<gallery_item>& items);

// Draws the sheets named (every row of the table when empty) into dir.
// Returns the files written; on failure error says which and why.
QStringList write_gallery(const QString& dir, const QStringList& sheets, QString* error);

}  // namespace dj::tools
