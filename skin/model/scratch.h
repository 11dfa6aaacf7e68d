#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "scratch": an area that scratches a deck.
class scratch : public table_record<scratch> {
 public:
  static constexpr int kKind = 7;
  static std::span<const field<scratch>> fields();

  scratch() { reset_fields<scratch>(*this, fields()); }
};

}  // namespace dj::model
