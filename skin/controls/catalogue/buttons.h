#pragma once

#include "skin/controls/buttonview.h"
#include "skin/controls/catalogue/rows.h"

namespace dj::view {

// The family base of the skin's buttons: hands the parent and the
// definition to the button view, adds nothing.
class skin_buttons : public button_view {
 public:
  skin_buttons(QWidget* parent, const QString& definition) : button_view(parent, definition) {}
  ~skin_buttons() override = default;
};

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_buttons, cls, definition)
#define DJ_HIDDEN_ROW(cls, definition) DJ_DECLARE_HIDDEN_ELEMENT(skin_buttons, cls, definition)
#include "skin/controls/catalogue/buttons.def"
#undef DJ_HIDDEN_ROW
#undef DJ_ROW

}  // namespace dj::view
