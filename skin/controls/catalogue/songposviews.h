#pragma once

#include "skin/controls/catalogue/rows.h"
#include "skin/controls/songposview.h"

namespace dj::view {

// The family base of the song-position views: hands the parent and the
// definition to the view, adds nothing.
class skin_song_pos : public songpos_view {
 public:
  skin_song_pos(QWidget* parent, const QString& definition) : songpos_view(parent, definition) {}
  ~skin_song_pos() override = default;
};

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_song_pos, cls, definition)
#include "skin/controls/catalogue/songpos.def"
#undef DJ_ROW

}  // namespace dj::view
