#pragma once

#include "browser/views/browserview.h"
#include "skin/controls/catalogue/rows.h"

namespace dj::view {

// The family base: hands the parent and the definition to the
// library panel, adds nothing.
class skin_browsers : public browser_view {
 public:
  skin_browsers(QWidget* parent, const QString& definition) : browser_view(parent, definition) {}
  ~skin_browsers() override = default;
};

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_browsers, cls, definition)
#include "skin/controls/catalogue/browsers.def"
#undef DJ_ROW

}  // namespace dj::view
