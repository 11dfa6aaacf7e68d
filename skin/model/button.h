#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "button": a push or toggle button.
class button : public table_record<button> {
 public:
  static constexpr int kKind = 1;
  static std::span<const field<button>> fields();

  button() { reset_fields<button>(*this, fields()); }
};

}  // namespace dj::model
