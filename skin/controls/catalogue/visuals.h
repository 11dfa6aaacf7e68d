#pragma once

#include "skin/controls/catalogue/rows.h"
#include "skin/controls/visualview.h"

namespace dj::view {

// The family base of the visuals: hands the parent and the definition to
// the view, adds nothing.
class skin_visuals : public visual_view {
 public:
  skin_visuals(QWidget* parent, const QString& definition) : visual_view(parent, definition) {}
  ~skin_visuals() override = default;
};

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_visuals, cls, definition)
#include "skin/controls/catalogue/visuals.def"
#undef DJ_ROW

}  // namespace dj::view
