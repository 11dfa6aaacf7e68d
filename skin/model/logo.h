#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "logo": a fixed picture, the rectangle of the element's size at
// a point of the skin's texture (a negative coordinate: no picture).
class logo : public table_record<logo> {
 public:
  static constexpr int kKind = 0;
  static std::span<const field<logo>> fields();

  logo() { reset_fields<logo>(*this, fields()); }

  QPoint picture;
};

}  // namespace dj::model
