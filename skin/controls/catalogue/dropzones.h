#pragma once

#include "skin/controls/catalogue/rows.h"
#include "skin/controls/dropzoneview.h"

namespace dj::view {

// The family base: hands the parent and the definition to the
// drop-zone view, adds nothing.
class skin_dropzones : public dropzone_view {
 public:
  skin_dropzones(QWidget* parent, const QString& definition) : dropzone_view(parent, definition) {}
  ~skin_dropzones() override = default;
};

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_dropzones, cls, definition)
#include "skin/controls/catalogue/dropzones.def"
#undef DJ_ROW

}  // namespace dj::view
