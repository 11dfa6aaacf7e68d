#pragma once

#include "skin/controls/catalogue/rows.h"
#include "skin/controls/logoview.h"

namespace dj::view {

// The family base: hands the parent and the definition to the
// logo view, adds nothing.
class skin_logos : public logo_view {
 public:
  skin_logos(QWidget* parent, const QString& definition) : logo_view(parent, definition) {}
  ~skin_logos() override = default;
};

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_logos, cls, definition)
#include "skin/controls/catalogue/logos.def"
#undef DJ_ROW

}  // namespace dj::view
