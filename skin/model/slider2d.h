#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "slider2d": a two-axis pad.
class slider2d : public table_record<slider2d> {
 public:
  static constexpr int kKind = 3;
  static std::span<const field<slider2d>> fields();

  slider2d() { reset_fields<slider2d>(*this, fields()); }
};

}  // namespace dj::model
