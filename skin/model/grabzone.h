#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "grabzone": an area by which the window is dragged.
class grabzone : public table_record<grabzone> {
 public:
  static constexpr int kKind = 11;
  static std::span<const field<grabzone>> fields();

  grabzone() { reset_fields<grabzone>(*this, fields()); }
};

}  // namespace dj::model
