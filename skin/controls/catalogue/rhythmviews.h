#pragma once

#include "skin/controls/catalogue/rows.h"
#include "skin/controls/rhythmview.h"

namespace dj::view {

// The family base of the scrolling waveforms: hands the parent and the
// definition to the view, adds nothing.
class skin_rhythm_views : public rhythm_view {
 public:
  skin_rhythm_views(QWidget* parent, const QString& definition) : rhythm_view(parent, definition) {}
  ~skin_rhythm_views() override = default;
};

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_rhythm_views, cls, definition)
#include "skin/controls/catalogue/rhythm.def"
#undef DJ_ROW

}  // namespace dj::view
