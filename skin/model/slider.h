#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "slider": a fader or knob.
class slider : public table_record<slider> {
 public:
  static constexpr int kKind = 2;
  static std::span<const field<slider>> fields();

  slider() { reset_fields<slider>(*this, fields()); }
};

}  // namespace dj::model
