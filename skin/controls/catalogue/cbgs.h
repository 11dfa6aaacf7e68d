#pragma once

#include "skin/controls/catalogue/rows.h"
#include "skin/controls/cbg.h"

namespace dj::view::rhythm {

// The family base of the beat-phase strips: hands the parent and the
// definition to the strip, adds nothing.
class skin_cbgs : public cbg {
 public:
  skin_cbgs(QWidget* parent, const QString& definition) : cbg(parent, definition) {}
  ~skin_cbgs() override = default;
};

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_cbgs, cls, definition)
#include "skin/controls/catalogue/cbgs.def"
#undef DJ_ROW

}  // namespace dj::view::rhythm
