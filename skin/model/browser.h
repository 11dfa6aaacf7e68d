#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "browser": the library panel.
class browser : public table_record<browser> {
 public:
  static constexpr int kKind = 4;
  static std::span<const field<browser>> fields();

  browser() { reset_fields<browser>(*this, fields()); }
};

}  // namespace dj::model
