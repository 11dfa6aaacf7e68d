#pragma once

#include "skin/controls/catalogue/rows.h"
#include "skin/controls/panelview.h"

namespace dj::view {

// The family base of the switchable panels: hands the parent and the
// definition to the panel view, adds nothing.
class skin_panels : public panel_view {
 public:
  skin_panels(QWidget* parent, const QString& definition) : panel_view(parent, definition) {}
  ~skin_panels() override = default;
};

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_panels, cls, definition)
#include "skin/controls/catalogue/panels.def"
#undef DJ_ROW

}  // namespace dj::view
