#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "visual": a value-driven graphic.
class visual : public table_record<visual> {
 public:
  static constexpr int kKind = 9;
  static std::span<const field<visual>> fields();

  visual() { reset_fields<visual>(*this, fields()); }
};

}  // namespace dj::model
