#pragma once

#include "skin/controls/catalogue/rows.h"
#include "skin/controls/sliderview.h"

namespace dj::view {

// The family base of the skin's faders and knobs: hands the parent and the
// definition to the slider view, adds nothing.
class skin_sliders : public slider_view {
 public:
  skin_sliders(QWidget* parent, const QString& definition) : slider_view(parent, definition) {}
  ~skin_sliders() override = default;
};

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_sliders, cls, definition)
#include "skin/controls/catalogue/sliders.def"
#undef DJ_ROW

}  // namespace dj::view
