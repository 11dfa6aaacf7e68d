#pragma once

#include "skin/controls/autohidepanel.h"
#include "skin/controls/resizableelementpanel.h"
#include "skin/controls/resizablelooppanel.h"
#include "skin/controls/showhidepanel.h"

namespace dj::view {

// One container class: its base with a fixed argument, no state of its own;
// a layout form can promote a widget to it.
#define DJ_CONTAINER(base, cls, argument)                               \
  class cls : public base {                                             \
   public:                                                              \
    explicit cls(QWidget* parent = nullptr) : base(parent, argument) {} \
  };
#include "skin/controls/catalogue/containers.def"
#undef DJ_CONTAINER

}  // namespace dj::view
