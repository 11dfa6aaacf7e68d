#pragma once

#include "skin/controls/catalogue/rows.h"
#include "skin/controls/textzoneview.h"

namespace dj::view {

// The family base of the skin's text zones: hands the parent and the
// definition to the text zone, adds nothing.
class skin_textzones : public textzone_view {
 public:
  skin_textzones(QWidget* parent, const QString& definition) : textzone_view(parent, definition) {}
  ~skin_textzones() override = default;
};

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_textzones, cls, definition)
#include "skin/controls/catalogue/textzones.def"
#undef DJ_ROW

}  // namespace dj::view
